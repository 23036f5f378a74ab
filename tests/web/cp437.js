'use strict';
// The 256 glyphs of code page 437 as the terminal shows them: 0 as a space,
// 1-31 and 127 as the PC's glyphs for those codes, 32-126 as ASCII and
// 128-255 as in Unicode's published mapping of code page 437.
const low = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
const ascii = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');
const high =
  'ÇüéâäàåçêëèïîìÄÅ' +
  'ÉæÆôöòûùÿÖÜ¢£¥₧ƒ' +
  'áíóúñÑªº¿⌐¬½¼¡«»' +
  '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧' +
  '╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩' +
  '≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const glyphs = Array.from(low + ascii + '⌂' + high);
if (glyphs.length !== 256) throw new Error(`code page 437 table has ${glyphs.length} glyphs`);
module.exports = { glyphs };

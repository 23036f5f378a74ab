#pragma once
// Cell grids for the renderer's tests and benchmarks: blank ones, text put
// into them, and the form's first screen as the program draws it.
//
// Example:
//   CellGrid grid = formScreen();
//   put(grid, 6, 11, "MARIA", 0x09);
//   put(grid, 12, 1, cp437("     Età:  45 anni"), 0x04);

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "support/code_page_437.h"

namespace pesalibra::testing {

// A UTF-8 literal as code page 437 bytes (from the reference table, not the
// program's).
inline std::string cp437(std::string_view utf8Text) { return cp437FromUtf8(utf8Text); }

inline CellGrid blankGrid(int columns, int rows, std::uint8_t attribute = 0x00) {
  CellGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.cells.fill(Cell{' ', attribute});
  return grid;
}

// Code page 437 bytes from row, column on, all in one attribute.
inline void put(CellGrid& grid, int row, int column, std::string_view bytes, std::uint8_t attribute) {
  for (const char c : bytes) grid.at(row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
}

// The form's first screen: title, the scale picture from column 50 and the
// form block with field 0 selected.
inline CellGrid formScreen() {
  // The scale picture from row 2, column 50: each row text and how many
  // rows repeat it.
  struct PictureRow {
    int count;
    std::string_view text;
  };
  static constexpr PictureRow picture[] = {
      {1, "      ╔══════════════╗"},      {1, "      ║ ┌──────────┬┐║"},      {1, "      ║ │██ ███ ███││║"},
      {1, "      ║ │ █ █ █ █ █││║"},      {1, "      ║ │ █ ███ ███││║"},      {1, "      ║ └──────────┴┘║"},
      {1, "      ╚════╗   ╔╦════╝"},      {21, "           ║   ║║"},          {1, "        ╔══╝   ╚╩═╦╗"},
      {1, "       ╔╝         ╚╬╗"},       {1, "      ╔╝           ╚╬╗"},      {1, "     ╔╝             ╚╬╗"},
      {2, "     ║               ║║"},     {1, "  ╔══╩═══════════════╩╩═╦╗"},  {1, "  ╚══╦════╦╦╦╦╦╦╦════╦╦═╩╝"},
      {1, " ╔═══╩════╩╩╩╩╩╩╩════╩╩══╦╗"}, {2, " ║                       ║║"}, {1, " ╚═══════════════════════╩╝"},
  };
  CellGrid grid = blankGrid(80, 43);
  put(grid, 1, 1, " * Pesalibra *", 0x07);
  int row = 2;
  for (const PictureRow& p : picture) {
    for (int n = 0; n < p.count; ++n, ++row) {
      put(grid, row, 1, std::string(49, ' '), 0x07);
      put(grid, row, 50, cp437(p.text), 0x07);
    }
  }
  put(grid, 6, 1, "    Nome:                 ", 0x09);
  put(grid, 8, 1, " Cognome:                 ", 0x04);
  put(grid, 10, 1, "   Sesso:   ", 0x04);
  put(grid, 12, 1, cp437("     Età:   0 anni"), 0x04);
  put(grid, 14, 1, "    Peso:   0.0 Kg", 0x04);
  put(grid, 16, 1, " Altezza:   0 cm", 0x04);
  put(grid, 18, 1, " Ind. Massa:   0.00 Kg/mq" + std::string(30, ' '), 0x0C);
  put(grid, 20, 1, "Indicazioni: " + std::string(25, ' '), 0x0C);
  return grid;
}

}  // namespace pesalibra::testing

// The key loop through the whole program on the in-memory platform: editing
// rules per field kind, movement and wrapping, keys that are ignored without a
// redraw, and the end at Esc.

#include "form/key_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "form/form_harness.h"

namespace pesalibra {
namespace {

using testing::altF1;
using testing::altF9;
using testing::character;
using testing::down;
using testing::escape;
using testing::extended;
using testing::FormRun;
using testing::keys;
using testing::left;
using testing::right;
using testing::Snapshot;
using testing::typed;
using testing::up;

// The selection starts on field 0 and each Down adds one, so downTimes(n) brings a script to field
// n as long as n is below fieldCount; beyond that the selection wraps.
std::vector<KeyEvent> downTimes(int n) { return std::vector<KeyEvent>(static_cast<std::size_t>(n), down); }

// The length is passed because the literal starts with NUL: built from the bare pointer, the
// string would end there and be empty.
const std::string nulK("\0K", 2);
const std::string nulM("\0M", 2);

TEST(StartForm, BuildsKeyCodesColourAndSelection) {
  FormRun run({});
  run.run();
  ASSERT_FALSE(run.waits.empty());
  // afterKey(0) is the snapshot of the first wait, before a key has been read; afterKey(n) is the
  // state once n keys have been handled and the loop waits again.
  const FormState& form = run.afterKey(0).form;
  EXPECT_EQ(form.upKey, std::string("\0H", 2));
  EXPECT_EQ(form.downKey, std::string("\0P", 2));
  EXPECT_EQ(form.leftKey, nulK);
  EXPECT_EQ(form.rightKey, nulM);
  EXPECT_EQ(form.baseColour, 4);
  EXPECT_EQ(form.selectedField, 0);
  for (const Text& field : form.fieldText) EXPECT_EQ(field, "");
}

// The script holds all the keys of a run, including any Down needed to reach the field; expected
// is the full ten-character text, padding included.
struct TextCase {
  const char* name;
  std::vector<KeyEvent> script;
  int field;
  std::string expected;
};

// Key scripts printed readably: characters as C escapes, extended keys by scan code.
std::string describeKeys(const std::vector<KeyEvent>& script) {
  std::string text;
  for (const KeyEvent& key : script) {
    if (!text.empty()) text += ' ';
    // Character 0 marks an extended key, which only its scan code tells apart. Left prints as
    // "ext:75", a carriage return as "code13".
    if (key.character == 0) {
      text += "ext:" + std::to_string(key.scanCode);
    } else if (key.character >= 0x20 && key.character < 0x7F) {
      text += static_cast<char>(key.character);
    } else {
      text += "code" + std::to_string(key.character);
    }
  }
  return text;
}

// GoogleTest finds this overload by its name and argument type, and uses it to show the parameter
// instead of dumping the bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name << " (field " << c.field << ", keys " << describeKeys(c.script) << ")";
}

class TextFieldKeys : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFieldKeys, KeepTheLastTenCharactersUpperCased) {
  const TextCase& c = GetParam();
  FormRun run(c.script);
  run.run();
  EXPECT_EQ(run.last().form.fieldText.at(static_cast<std::size_t>(c.field)), c.expected);
}

// The field always holds ten characters, padded with spaces on the left. The twelve letters of
// "massimiliano" lose the first two. An extended key adds two characters, NUL and its scan code:
// "ab", Left and Right make 2 + 2 + 2, leaving four spaces. F1 has scan code 0x3B, which is ";".
// Expected texts with a NUL inside need an explicit length or a std::string operand.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFieldKeys,
    ::testing::Values(TextCase{"Mario", typed("mario"), nameField, "     MARIO"},
                      TextCase{"Massimiliano", typed("massimiliano"), nameField, "SSIMILIANO"},
                      TextCase{"Surname", keys({{down}, typed("Rossi")}), surnameField, "     ROSSI"},
                      TextCase{"ExactlyTen", typed("abcdefghij"), nameField, "ABCDEFGHIJ"},
                      TextCase{"AccentedLettersStay", typed("\x85\x8a"), nameField, "        \x85\x8a"},
                      TextCase{"LeftAndRightAppendTheirCodes", keys({typed("ab"), {left, right}}), nameField,
                               "    AB" + nulK + nulM},
                      TextCase{"ControlCharactersAreOrdinary", typed("a\b\r\t\x7f"), nameField, "     A\b\r\t\x7f"},
                      TextCase{"F1AppendsNulAndSemicolon", keys({{extended(0x3B)}, typed("x")}), nameField,
                               std::string("       \0;X", 10)}),
    [](const auto& test) { return std::string(test.param.name); });

// Each key is appended to the text, and the last three characters are read back as a number. "
// 753" and "1" give "531"; then " 531" and "." give "31.", which reads as 31. The three Down keys
// come first, so the first digit is key 4.
TEST(NumericField, AgeDigitsShiftThroughThreePositions) {
  FormRun run(keys({downTimes(3), typed("7531.")}));
  run.run();
  const std::vector<std::string> expected{" 7", " 75", " 753", " 531", " 31"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.afterKey(3 + 1 + i).form.fieldText[ageField], expected[i]) << "after key " << i + 1;
  }
}

// Unlike TextCase, typedKeys leaves out the moves to the field: the test puts them in front, so
// that one case serves several fields.
struct NumericCase {
  const char* name;
  std::vector<KeyEvent> typedKeys;
  std::string expected;
};

void PrintTo(const NumericCase& c, std::ostream* out) {
  *out << c.name << " (keys " << describeKeys(c.typedKeys) << ")";
}

class NumericFieldKeys : public ::testing::TestWithParam<std::tuple<int, NumericCase>> {};

// Reading stops at a NUL, so " 75" and Left give "5", NUL, "K", which is 5. A letter takes one of
// the three places: " 753" and "e" leave "53e", which is 53. A lone "-" reads as 0, so the 5 after
// it is positive. The stored text has a leading space and no leading zeros.
TEST_P(NumericFieldKeys, StoreTheCanonicalWholeNumber) {
  const auto& [field, c] = GetParam();
  FormRun run(keys({downTimes(field), c.typedKeys}));
  run.run();
  EXPECT_EQ(run.last().form.fieldText.at(static_cast<std::size_t>(field)), c.expected);
}

// Combine runs each of the eleven cases on each of the three fields, 33 tests in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericFieldKeys,
    ::testing::Combine(::testing::Values(ageField, weightField, heightField),
                       ::testing::Values(NumericCase{"LeftKeepsLastDigit", keys({typed("75"), {left}}), " 5"},
                                         NumericCase{"RightKeepsLastDigit", keys({typed("75"), {right}}), " 5"},
                                         NumericCase{"ExtendedKeyOnEmptyField", {left}, " 0"},
                                         NumericCase{"LetterKeepsValue", typed("12x"), " 12"},
                                         NumericCase{"LetterDropsHundreds", typed("753e"), " 53"},
                                         NumericCase{"LeadingZeroDropped", typed("070"), " 70"},
                                         NumericCase{"MinusIsNoSign", typed("-5"), " 5"},
                                         NumericCase{"SpaceOnEmptyField", typed(" "), " 0"},
                                         NumericCase{"PercentSuffix", typed("12%"), " 12"},
                                         NumericCase{"RadixPrefixAlone", typed("&"), " 0"},
                                         NumericCase{"ThreeDigitsReplace", typed("999123"), " 123"})),
    [](const auto& test) {
      // The field number is part of the name because GoogleTest needs unique names within a suite,
      // and each case name occurs once per field.
      return std::string(std::get<1>(test.param).name) + "InField" + std::to_string(std::get<0>(test.param));
    });

// Any key other than M or F leaves the earlier letter in place; it does not clear the field. After
// "F", the keys "x" and "1" still show F, and the arrows and the carriage return leave the final
// M.
TEST(SexField, AcceptsOnlyMAndFInEitherCase) {
  FormRun run(keys({downTimes(2), typed("mFxf1M"), {left, right}, typed("\r")}));
  run.run();
  const std::vector<std::string> expected{"M", "F", "F", "F", "F", "M", "M", "M", "M"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.afterKey(2 + 1 + i).form.fieldText[sexField], expected[i]) << "after key " << i + 1;
  }
}

// A key that changes nothing goes straight back to waiting. The test plants
// a sentinel verdict before the key: a recompute would overwrite it, and a
// redraw would show it on row 20.
TEST(IgnoredKey, NeitherRecomputesNorRedraws) {
  const std::vector<KeyEvent> ignored{character('x'), character('1'), left, right, character('\r'), extended(0x3B)};
  for (const KeyEvent& key : ignored) {
    FormRun run(keys({downTimes(2), {key}, typed("m")}));
    // The order matters: the snapshot is pushed before the sentinel is planted, so the one for
    // wait 2 holds the state without it. Waits count from 0, so wait 2 comes after both Down keys.
    run.keyboard.onWait = [&run](std::size_t wait) {
      run.waits.push_back(run.snapshot());
      if (wait == 2) run.form.verdict = "SENTINEL";  // just before the ignored key
    };
    run.run();
    SCOPED_TRACE(testing::glyphsOf(run.afterKey(3).grid, 20));
    // Four keys give five waits, the first of them before any key.
    ASSERT_EQ(run.waits.size(), 5U);
    const Snapshot& before = run.afterKey(2);
    const Snapshot& afterIgnored = run.afterKey(3);
    const Snapshot& afterM = run.afterKey(4);
    EXPECT_EQ(afterIgnored.form.verdict, "SENTINEL");
    EXPECT_EQ(afterIgnored.form.fieldText[sexField], "");
    // The sentinel is in the form but not on the screen, which proves that nothing was redrawn.
    EXPECT_EQ(afterIgnored.grid.cells, before.grid.cells);
    // The accepted M recomputes (the verdict is blank again) and redraws.
    EXPECT_EQ(afterM.form.verdict, "");
    EXPECT_EQ(afterM.form.fieldText[sexField], "M");
    // The label "   Sesso:" fills columns 1 to 9 and a space follows, so the letter stands in
    // column 11.
    EXPECT_EQ(afterM.grid.at(10, 11).character, 'M');
  }
}

TEST(Movement, WrapsBothWaysAndCountsSteps) {
  // The first Up goes from 0 to -1 and wraps to 5; the Down after it goes from 5 to 6 and wraps to
  // 0. Six more Down keys make a full round back to 0.
  FormRun run(keys({{up, down}, downTimes(6), {up, up}}));
  run.run();
  // Each snapshot is taken after the next pass has wrapped the selection.
  const std::vector<double> selected{5, 0, 1, 2, 3, 4, 5, 0, 5, 4};
  const std::vector<double> steps{-1, 1, 1, 1, 1, 1, 1, 1, -1, -1};
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const FormState& form = run.afterKey(i + 1).form;
    EXPECT_EQ(form.moveStep, steps[i]) << "after key " << i + 1;
    EXPECT_EQ(form.selectedField, selected[i]) << "after key " << i + 1;
  }
  EXPECT_EQ(run.exitStatus, 0);
}

// On a PC keyboard Alt+F1 and Alt+F9 have the scan codes 104 and 112, the letters "h" and "p",
// which in upper case are the "H" and "P" of upKey and downKey. The "z" typed last shows that the
// moves left no characters in the surname.
TEST(Movement, AltF1AndAltF9MoveLikeUpAndDown) {
  FormRun run(keys({{altF9, altF9, altF1}, typed("z")}));
  run.run();
  EXPECT_EQ(run.afterKey(1).form.selectedField, 1);
  EXPECT_EQ(run.afterKey(2).form.selectedField, 2);
  EXPECT_EQ(run.afterKey(3).form.selectedField, 1);
  EXPECT_EQ(run.last().form.fieldText[surnameField], "         Z");
}

// An ordinary key sets the step back to 0 instead of keeping the 1 of the Down before it.
TEST(Movement, OtherKeysGiveStepZero) {
  FormRun run(keys({{down}, typed("q")}));
  run.run();
  EXPECT_EQ(run.afterKey(1).form.moveStep, 1);
  EXPECT_EQ(run.afterKey(2).form.moveStep, 0);
}

TEST(Escape, EndsFromEveryFieldWithStatusZero) {
  for (int field = 0; field < fieldCount; ++field) {
    FormRun run(keys({downTimes(field), typed("m"), {escape}, typed("9")}));
    run.run();
    SCOPED_TRACE(field);
    EXPECT_EQ(run.exitStatus, 0);
    // The final form is read directly, not through last(): no wait follows Esc, so no snapshot
    // shows its effect.
    EXPECT_EQ(run.form.lastKey, "\x1b");
    EXPECT_EQ(run.form.selectedField, field);
    // The key after Esc is never read.
    EXPECT_EQ(run.keyboard.script.size(), 1U);
    EXPECT_EQ(run.system.output, "");
    EXPECT_THAT(run.system.events, ::testing::Contains("exit 0"));
  }
}

TEST(RedirectedInput, EachByteIsAKeyAndTheEndOfInputEnds) {
  FormRun run({});
  run.system.inputIsConsole = false;
  run.system.input =
      "mario\x1b"
      "x";
  run.run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.form.fieldText[nameField], "     MARIO");
  // Five letters and Esc make six bytes; the "x" behind them stays unread.
  EXPECT_EQ(run.system.inputRead, 6U);

  // There is no Esc in this input, so the run ends because the bytes run out, again with status 0.
  FormRun ends({});
  ends.system.inputIsConsole = false;
  // A NUL byte and "P" are two keys here, not the Down key.
  ends.system.input = std::string("\0P7", 3);
  ends.run();
  EXPECT_EQ(ends.exitStatus, 0);
  EXPECT_EQ(ends.form.selectedField, 0);
  EXPECT_EQ(ends.form.fieldText[nameField], std::string("       \0P7", 10));
}

// Every value a numeric field can hold, with every key string pollKey can
// return, against the arithmetic the rule amounts to: a digit shifts in
// behind the last two digits, another character keeps the last two, an
// extended key keeps the last one.
TEST(NumericRule, EveryFieldTextAndKeyGivesACanonicalWholeNumber) {
  FormState form;
  // applyKey is called here without the loop, so the test must set the two movement keys itself.
  form.upKey = std::string("\0H", 2);
  form.downKey = std::string("\0P", 2);
  std::vector<std::string> keyStrings;
  // Each code gives two keys: the character alone, and NUL followed by it as an extended key. A
  // single NUL is thus an ordinary one-character key.
  for (int code = 0; code < 256; ++code) {
    keyStrings.emplace_back(1, static_cast<char>(code));
    keyStrings.push_back(std::string(1, '\0') + static_cast<char>(code));
  }
  // The value -1 stands for the empty field, which counts as 0 in the arithmetic.
  for (int value = -1; value <= 999; ++value) {
    const std::string text = value < 0 ? "" : " " + std::to_string(value);
    const int kept = value < 0 ? 0 : value;
    for (const std::string& key : keyStrings) {
      // Up and Down move the selection and do not edit the field, so the rule does not cover them.
      if (key == form.upKey || key == form.downKey) continue;
      form.selectedField = ageField;
      form.fieldText[ageField] = text;
      form.lastKey = key;
      // In a numeric field a key counts as accepted even when the number stays the same, such as a
      // letter typed on " 0".
      ASSERT_TRUE(applyKey(form));
      // For 753, a letter leaves 53, an extended key leaves 3, and the digit 1 gives 53 * 10 + 1 =
      // 531.
      int expected = kept % 100;
      if (key.size() == 2) {
        expected = kept % 10;
      } else if (key[0] >= '0' && key[0] <= '9') {
        expected = kept % 100 * 10 + (key[0] - '0');
      }
      ASSERT_EQ(form.fieldText[ageField], " " + std::to_string(expected))
          << "field \"" << text << "\", key of " << key.size() << " bytes ending in " << int(key.back());
    }
  }
}

}  // namespace
}  // namespace pesalibra

/*
 * The form written the ordinary ncurses way, as the yardstick of
 * bench/run-pty-bench: how many bytes a well-behaved curses program sends for
 * the same screen and the same keys, how much CPU it uses while idle, how
 * long Esc takes and how much memory it needs.
 *
 * It draws what pesalibra draws (the title, the scale picture, the six field
 * lines, the index and the verdict, in the same colours and places) and
 * follows the same editing rules, but it is plain C on ncursesw: initscr,
 * raw, noecho, keypad, a hidden cursor with leaveok, a blocking getch and one
 * refresh per accepted key, which ncurses turns into the cells that changed.
 * The index and the verdict are computed in long double and the numbers
 * formatted with printf, so a digit may differ from pesalibra's and a value
 * too wide for its field simply widens the line. Control characters in a name
 * are shown as '?'.
 *
 *   cc -O2 -Wall -o ncform bench/ncform.c $(pkg-config --cflags --libs ncursesw)
 *
 * Keys: Up and Down select the previous or next field, wrapping round; Esc
 * ends with status 0 (after ncurses' escape delay, set to 25 ms); Backspace
 * and Enter are the characters 8 and 13; other function keys are ignored.
 */
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { ROWS = 43, COLUMNS = 80, FIELDS = 6, NAME_LENGTH = 10 };
enum { GREY = 1, RED, LIGHT_BLUE, LIGHT_RED };

static const char *const picture[40] = {
    "      ╔══════════════╗",  "      ║ ┌──────────┬┐║",   "      ║ │██ ███ ███││║",  "      ║ │ █ █ █ █ █││║",
    "      ║ │ █ ███ ███││║",  "      ║ └──────────┴┘║",   "      ╚════╗   ╔╦════╝",  "           ║   ║║",
    "           ║   ║║",       "           ║   ║║",         "           ║   ║║",       "           ║   ║║",
    "           ║   ║║",       "           ║   ║║",         "           ║   ║║",       "           ║   ║║",
    "           ║   ║║",       "           ║   ║║",         "           ║   ║║",       "           ║   ║║",
    "           ║   ║║",       "           ║   ║║",         "           ║   ║║",       "           ║   ║║",
    "           ║   ║║",       "           ║   ║║",         "           ║   ║║",       "           ║   ║║",
    "        ╔══╝   ╚╩═╦╗",    "       ╔╝         ╚╬╗",     "      ╔╝           ╚╬╗",  "     ╔╝             ╚╬╗",
    "     ║               ║║", "     ║               ║║",   "  ╔══╩═══════════════╩╩═╦╗", "  ╚══╦════╦╦╦╦╦╦╦════╦╦═╩╝",
    " ╔═══╩════╩╩╩╩╩╩╩════╩╩══╦╗", " ║                       ║║", " ║                       ║║",
    " ╚═══════════════════════╩╝",
};

struct form {
  char name[2][NAME_LENGTH + 1]; /* "" or exactly 10 characters, left-padded */
  char sex;                      /* 0, 'M' or 'F' */
  int number[3];                 /* age, weight, height: 0 to 999 */
  int selected;                  /* 0 to 5 */
  double massIndex;              /* kept while weight or height is 0 */
};

/* The verdict for an index corrected by age and sex; "" while there is no
 * index or no age. */
static const char *verdict(const struct form *form) {
  const long double age = form->number[0];
  const long double female = form->sex == 'F' ? -1 : 0;
  const long double male = form->sex == 'M' ? -1 : 0;
  const double adjusted = (double)(form->massIndex * (1.0L / (age + 1) + (long double)0.996f) /
                                   (1 + female * (long double)0.11f - male * (long double)0.07f));
  if (form->massIndex == 0 || age == 0) return "";
  if (adjusted > 80) return "Pericolo di vita";
  if (adjusted > 62) return "Obesità cronica";
  if (adjusted > 50) return "Forte obesità";
  if (adjusted > 44) return "Obesità";
  if (adjusted > 41) return "Tendenza all'obesità";
  if (adjusted > 36) return "Eccessivo sovrappeso";
  if (adjusted > 32) return "Sovrappeso";
  if (adjusted > 26) return "Leggermente sovrappeso";
  if (adjusted < 12) return "Pericolo di vita";
  if (adjusted < 14) return "Anoressia cronica";
  if (adjusted < 15) return "Anoressia";
  if (adjusted < 19) return "Tendenza anoressia";
  if (adjusted < 21) return "Ipertiroidismo";
  if (adjusted < 22.5) return "Eccessivo sottopeso";
  if (adjusted < (double)23.3f) return "Sottopeso";
  if (adjusted < 23.5) return "Leggermente sottopeso";
  return "Normale";
}

static void recompute(struct form *form) {
  const long double weight = form->number[1];
  const long double height = form->number[2];
  if (weight * height != 0) form->massIndex = (double)(weight / ((height / 100) * (height / 100)));
}

/* Writes text at row, column 0 in a colour pair, padded with spaces to width
 * characters (UTF-8 continuation bytes take no room). */
static attr_t light; /* A_BOLD where the terminal has only eight colours */

static void line(int row, int pair, const char *text, int width) {
  int shown = 0;
  for (const char *c = text; *c; ++c) shown += ((unsigned char)*c & 0xC0) != 0x80;
  attrset(COLOR_PAIR(pair) | (pair == LIGHT_BLUE || pair == LIGHT_RED ? light : 0));
  mvaddstr(row, 0, text);
  for (; shown < width; ++shown) addch(' ');
}

static void drawForm(const struct form *form) {
  static const char *const labels[2] = {"    Nome: ", " Cognome: "};
  char text[96];
  for (int k = 0; k < FIELDS; ++k) {
    const int pair = k == form->selected ? LIGHT_BLUE : RED;
    if (k < 2) {
      char shown[NAME_LENGTH + 1];
      for (int i = 0; i <= NAME_LENGTH; ++i) {
        const unsigned char c = (unsigned char)form->name[k][i];
        shown[i] = c == 0 ? 0 : c < 32 || c > 126 ? '?' : (char)c;
      }
      snprintf(text, sizeof text, "%s%s", labels[k], shown);
      line(5 + 2 * k, pair, text, 26);
    } else if (k == 2) {
      snprintf(text, sizeof text, "   Sesso: %c", form->sex ? form->sex : ' ');
      line(9, pair, text, 12);
    } else if (k == 3) {
      snprintf(text, sizeof text, "     Età: %3d anni", form->number[0]);
      line(11, pair, text, 18);
    } else if (k == 4) {
      snprintf(text, sizeof text, "    Peso: %5.1f Kg", (double)form->number[1]);
      line(13, pair, text, 18);
    } else {
      snprintf(text, sizeof text, " Altezza: %3d cm", form->number[2]);
      line(15, pair, text, 16);
    }
  }
  snprintf(text, sizeof text, " Ind. Massa: %6.2f Kg/mq", form->massIndex);
  line(17, LIGHT_RED, text, 55);
  snprintf(text, sizeof text, "Indicazioni: %s", verdict(form));
  line(19, LIGHT_RED, text, 38);
}

static void drawStaticScreen(void) {
  attrset(COLOR_PAIR(GREY));
  erase();
  mvaddstr(0, 0, " * Pesalibra *");
  for (int row = 0; row < 40; ++row) mvaddstr(1 + row, 49, picture[row]);
}

/* Applies one key; returns whether the screen changes. */
static int apply(struct form *form, int key) {
  if (key == KEY_UP || key == KEY_DOWN) {
    form->selected = (form->selected + (key == KEY_UP ? FIELDS - 1 : 1)) % FIELDS;
    return 1;
  }
  if (key == KEY_BACKSPACE || key == 127) key = 8;
  if (key == KEY_ENTER) key = 13;
  if (key < 1 || key > 255) return 0;
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  if (form->selected < 2) {
    char *name = form->name[form->selected];
    if (!*name) memset(name, ' ', NAME_LENGTH);
    memmove(name, name + 1, NAME_LENGTH - 1);
    name[NAME_LENGTH - 1] = (char)key;
    name[NAME_LENGTH] = 0;
    return 1;
  }
  if (form->selected == 2) {
    if (key != 'M' && key != 'F') return 0;
    form->sex = (char)key;
    return 1;
  }
  /* The number's text with the key appended, its last three characters read
   * back: leading spaces, then digits up to the first other character. */
  int *number = &form->number[form->selected - 3];
  char text[8];
  snprintf(text, sizeof text, "%4d%c", *number, key);
  int value = 0;
  for (const char *c = text + 2; *c == ' ' || (*c >= '0' && *c <= '9'); ++c) {
    if (*c != ' ') value = 10 * value + (*c - '0');
  }
  *number = value;
  return 1;
}

int main(void) {
  setlocale(LC_ALL, "");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  initscr();
  if (LINES < ROWS || COLS < COLUMNS) {
    endwin();
    fprintf(stderr, "ncform: the window is %d x %d; the form needs at least %d x %d\n", COLS, LINES, COLUMNS, ROWS);
    return 1;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  leaveok(stdscr, TRUE);
  start_color();
  /* With eight colours the light ones are the bold ones. */
  const int bright = COLORS >= 16 ? 8 : 0;
  light = bright ? 0 : A_BOLD;
  init_pair(GREY, COLOR_WHITE, COLOR_BLACK);
  init_pair(RED, COLOR_RED, COLOR_BLACK);
  init_pair(LIGHT_BLUE, COLOR_BLUE + bright, COLOR_BLACK);
  init_pair(LIGHT_RED, COLOR_RED + bright, COLOR_BLACK);
  bkgdset(' ' | COLOR_PAIR(GREY));

  struct form form = {0};
  drawStaticScreen();
  recompute(&form);
  drawForm(&form);
  refresh();
  int failures = 0;
  for (;;) {
    const int key = getch();
    if (key == ERR) {
      /* A blocking getch fails only when the terminal is gone. */
      if (++failures > 100) break;
      continue;
    }
    failures = 0;
    if (key == 27) break;
    if (key == KEY_RESIZE) {
      drawStaticScreen();
      drawForm(&form);
      refresh();
      continue;
    }
    if (!apply(&form, key)) continue;
    recompute(&form);
    drawForm(&form);
    refresh();
  }
  endwin();
  return 0;
}

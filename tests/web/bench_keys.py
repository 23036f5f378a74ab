# The benchmark's key script (bench/run-pty-bench), kept in the tree so the
# browser test compares the page with the program on a pty without anything
# from outside the project: (label, bytes) for typed keys, (label, "UP" or
# "DOWN") for cursor keys, whose bytes follow the cursor-key mode the program
# has set, as a real terminal's do.


def _typed(text):
    return [(ch, ch.encode()) for ch in text]


SCRIPT = (
    _typed("mario") + [("Down", "DOWN")]          # first name
    + _typed("rossi") + [("Down", "DOWN")]        # surname
    + _typed("m") + [("Down", "DOWN")]            # sex
    + _typed("45") + [("Down", "DOWN")]           # age
    + _typed("70") + [("Down", "DOWN")]           # weight
    + _typed("170")                               # height
    + [("Up", "UP")] * 6                          # a full turn with the wrap: back on the height
    + [("Down", "DOWN")] * 3                      # wrap to the first name, on to the sex
    + [("x", b"x")]                               # ignored in the sex field: no redraw
    + [("Down", "DOWN")] * 3                      # back to the height
    + _typed("16018017016516018175")              # 20 digits into the height; ends on 175
)

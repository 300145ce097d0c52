#!/usr/bin/python3
"""Takes the keyboard focus away from a window for a while and gives it back,
as switching to another program would.

usage: x11_focus.py WINDOW_ID SECONDS
"""
import sys
import time

from Xlib import X, display


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    d = display.Display()
    game = d.create_resource_object("window", int(sys.argv[1], 0))
    screen = d.screen()
    other = screen.root.create_window(0, 0, 64, 64, 0, screen.root_depth, X.InputOutput,
                                      X.CopyFromParent, override_redirect=True,
                                      background_pixel=screen.black_pixel)
    other.map()
    d.sync()
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    time.sleep(float(sys.argv[2]))
    game.set_input_focus(X.RevertToParent, X.CurrentTime)
    other.destroy()
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())

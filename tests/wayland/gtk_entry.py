#!/usr/bin/python3
"""A GTK 3 window with one text entry that has the focus, for the desktop suites.

Prints one JSON line per event on standard output: "ready" once the entry has the keyboard
focus, "activate" with the entry's text when Enter is pressed (the entry is then emptied),
"clipboard" with the clipboard's text when asked, "owner-change" whenever the clipboard changes
hands after this program's own offer has come back from the compositor. Reads commands on standard input, one a line:
  set-clipboard TEXT   offers TEXT as the clipboard, waits until the compositor has told this
                       program of its own offer, then reports the clipboard as read back
  clipboard            reports the clipboard's text (null when it holds none)
"""
import json
import sys
import time

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


# How long, in seconds, set-clipboard waits for the compositor to tell of the program's own offer.
OWN_OFFER_WAIT = 2.0


def say(**event):
    """Prints one event as a JSON line."""
    print(json.dumps(event, ensure_ascii=False), flush=True)


def main():
    window = Gtk.Window(title='verdalo entry')
    entry = Gtk.Entry()
    window.add(entry)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    focused = {'told': False}
    own = {'pending': False}

    def on_activate(widget):
        say(event='activate', text=widget.get_text())
        widget.set_text('')

    def on_focus(widget, _event):
        if not focused['told']:
            focused['told'] = True
            say(event='ready')
        return False

    def on_command(source, _condition):
        line = source.readline()
        if not line:
            Gtk.main_quit()
            return False
        word, _, rest = line.rstrip('\n').partition(' ')
        if word == 'set-clipboard':
            own['pending'] = True
            clipboard.set_text(rest, -1)
            end = time.monotonic() + OWN_OFFER_WAIT
            while own['pending'] and time.monotonic() < end:
                Gtk.main_iteration_do(False)
                time.sleep(0.01)
            own['pending'] = False
        if word in ('set-clipboard', 'clipboard'):
            say(event='clipboard', text=clipboard.wait_for_text())
        return True

    entry.connect('activate', on_activate)
    def on_owner_change(_clipboard, _event):
        if own['pending']:
            own['pending'] = False
        else:
            say(event='owner-change')

    clipboard.connect('owner-change', on_owner_change)
    entry.connect('focus-in-event', on_focus)
    window.connect('destroy', Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


if __name__ == '__main__':
    main()

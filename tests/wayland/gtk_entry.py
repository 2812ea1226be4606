#!/usr/bin/python3
"""A GTK 3 window with one text entry that has the focus, for the desktop suites.

Prints one JSON line per event on standard output: "ready" once the entry has the keyboard
focus, "activate" with the entry's text when Enter is pressed (the entry is then emptied),
"clipboard" with the clipboard's text when asked, "owner-change" whenever another client (or
this one) takes the clipboard. Reads commands on standard input, one a line:
  set-clipboard TEXT   offers TEXT as the clipboard, then reports the clipboard as read back
  clipboard            reports the clipboard's text (null when it holds none)
"""
import json
import sys

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(**event):
    """Prints one event as a JSON line."""
    print(json.dumps(event, ensure_ascii=False), flush=True)


def main():
    window = Gtk.Window(title='verdalo entry')
    entry = Gtk.Entry()
    window.add(entry)
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    focused = {'told': False}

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
            clipboard.set_text(rest, -1)
        if word in ('set-clipboard', 'clipboard'):
            say(event='clipboard', text=clipboard.wait_for_text())
        return True

    entry.connect('activate', on_activate)
    clipboard.connect('owner-change', lambda _c, _e: say(event='owner-change'))
    entry.connect('focus-in-event', on_focus)
    window.connect('destroy', Gtk.main_quit)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


if __name__ == '__main__':
    main()

#!/bin/sh
# QBXZMODM.BAT - sends the terminal program's archive QBXTERM.ZIP to the
# caller by ZMODEM.  The door runs this file through the command interpreter
# when a caller presses D and then Z at the terminal check; the caller's line
# is this script's standard input and output, so the sender just talks on
# them.  Copy it into the game directory beside QBXTERM.ZIP (it must be
# executable) and adapt it to your own sender if you like.
zip=$(find . -maxdepth 1 -iname QBXTERM.ZIP | head -n 1)
[ -n "$zip" ] || { echo "QBXZMODM.BAT: no QBXTERM.ZIP here" >&2; exit 2; }
exec sz -b -q "$zip"

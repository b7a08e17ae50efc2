#!/bin/sh
# QBXZMODM.BAT - sends the terminal program's archive QBXTERM.ZIP to the
# caller by ZMODEM.  The door runs this file through the command interpreter
# when a caller presses D and then Z at the terminal check; the caller's line
# is this script's standard input and output, so the sender just talks on
# them.  Copy it into the game directory beside QBXTERM.ZIP (it must be
# executable) and adapt it to your own sender if you like.
#
# -e escapes every control character, so the transfer survives a BBS whose
# door channel turns LF into CR LF (or eats other control bytes) on the way
# to the caller; it costs a little speed.  What the sender writes on its
# standard error goes to the console log (or the sysop's terminal), never to
# the caller.
zip=$(find . -maxdepth 1 -iname QBXTERM.ZIP | head -n 1)
[ -n "$zip" ] || { echo "QBXZMODM.BAT: no QBXTERM.ZIP here" >&2; exit 2; }
exec sz -b -e -q "$zip"

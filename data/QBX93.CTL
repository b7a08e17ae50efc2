; QBX93.CTL - configuration of the Quibrix 93 door.
;
; The door reads this file from its current directory at every start, then
; its command line.  One keyword a line; a line whose first or second
; character is ";" is a comment.  Words are separated by blanks only (a tab
; belongs to the word it touches, so "MAXTIME<tab>60" is no keyword).
; Keywords and their arguments may be written in any case; the names after
; SYSOPFIRST, SYSOPLAST and BBSNAME keep their own case.
;
; Numbers are decimal (60) or hexadecimal with "$" ($3C).  Something that is
; no number counts as 0.  A number too big or too small for its setting
; (COMPORT 300, STATFORE -1) stops the door with "Invalid parameter", as
; does a BBSTYPE, STATUS, ANSIPLAY, TEXTFRAMING or DOOR32TELNET argument that
; is not in its list.
;
; ---- The BBS ----
;
; BBSTYPE picks the drop file the door reads from the directory given with
; /P (the current directory without /P):
;   LOCAL     no drop file: the player types a name at the console
;   SYSOP     no drop file: the sysop plays under the names below
;   PCB12     PCBoard 12, PCBOARD.SYS        PCB14     PCBoard 14, PCBOARD.SYS
;   WWIV      CHAIN.TXT                      PHOENIX   INFO.BBS
;   QUICK     QuickBBS/RA, DORINFOn.DEF      RBBS      RBBS-PC 16+, DORINFOn.DEF
;   WILDCAT   Wildcat 2, CALLINFO.BBS        DOORSYS   DOOR.SYS (GAP, Wildcat 3 ...)
;   SPITFIRE  SFDOORS.DAT                    2AM       2am-bbs, JUMPER.DAT
;   DOOR32    DOOR32.SYS (Synchronet, Mystic, Magicka, Talisman, ENiGMA):
;             a telnet or serial handle in it is the caller's line unless
;             --line is given
; The command line overrides it: /L local logon, /S sysop logon, /M
; maintenance run (SYSTEM MAINT).  The ./play script starts the door with /L.
BBSTYPE LOCAL
;
; Your names, shown to callers and offered by the local logon (defaults
; DORAM KELVE).  WWIV's CHAIN.TXT brings its own.
SYSOPFIRST Doram
SYSOPLAST Kelve
;
; The BBS's name as callers see it (default "The Not-Yet-Named bbs").
BBSNAME The Not-Yet-Named bbs
;
; The most minutes a caller may stay, whatever the drop file offers
; (0..65535, default 999).
MAXTIME 999
;
; ---- The local console ----
;
; COLOR shows colours on the console (the default); MONO leaves the console
; in its plain colours.
COLOR
;MONO
;
; Colours of the status line on the bottom row: 0 black, 1 blue, 2 green,
; 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8..15 the bright ones
; (0..255; defaults STATFORE 0, STATBACK 7).
STATFORE 0
STATBACK 7
;
; STATUS ON keeps the status line and the time limit running while the door
; waits for a key (the default); STATUS OFF turns both off.
STATUS ON
;
; QUIET: BEL characters are not sounded on the console.
;QUIET
;
; 43LINE: the console uses its 43/50-row text mode.
;43LINE
;
; NODIRECT: console output goes through the video BIOS instead of straight
; into video memory (for multitaskers that need it).
;NODIRECT
;
; ---- The game ----
;
; ANSIPLAY ON lets a caller whose drop file says ANSI play the maze right
; there, in ANSI on the terminal they have, instead of running QBX-TERM: the
; activation prompt offers "A" (the default).  ANSIPLAY OFF: the prompt is
; as it always was.
ANSIPLAY ON
;
; CHARSET AUTO|CP437|UTF8: the characters ANSI play sends.  AUTO (the
; default) asks the caller's terminal as the game begins (two cursor reports
; around a zero-width character in UTF-8; no answer within 2 seconds counts
; as CP437); UTF8 sends the walls and blocks as UTF-8 to every caller, for a
; BBS whose callers all use UTF-8 terminals and which does not translate
; itself; CP437 sends the PC's own bytes.
;CHARSET AUTO
;
; ---- The caller's line ----
;
; INTERNAL: drive the serial port with the door's own UART driver instead of
; a FOSSIL driver (on Linux the FOSSIL driver is resident when qbx93 is
; started with --line=...).
;INTERNAL
;
; COLOR1: a DORINFO graphics value counts one level higher (QuickBBS and RA
; write 1 for ANSI; RBBS writes 2).
;COLOR1
;
; COMPORT n: the COM port (1..4) of a remote call whose drop file names no
; port (PCBoard 12 never does); default 1.
; FORCECOM n: the COM port of every remote call, whatever the drop file says.
; Neither touches a local call.  0 means "not set".
;COMPORT 1
;FORCECOM 2
;
; LOCKBAUD n: open the port at this speed instead of the caller's (a locked
; modem; 0 = not locked, the default).  The command line's /Bn does the same.
;LOCKBAUD 38400
;
; ---- Remote play through a BBS ----
; TEXTFRAMING ON|OFF: ON (the default) also takes the greeting of a QBXTERM
; that sends the game's blocks as printable text, which passes a BBS that
; treats the door's output as text (ENiGMA, Synchronet's default settings).
; OFF takes only raw 8-bit blocks.
;TEXTFRAMING ON
;
; DOOR32TELNET AUTO|ON|OFF: whether the socket a BBS hands over in DOOR32.SYS
; speaks telnet.  AUTO (the default): not for a BBS known to hand over a
; socket of its own that it relays to the caller, doing telnet itself
; (Synchronet), yes for the others (Mystic, Magicka: the caller's own socket).
;DOOR32TELNET AUTO
;
; ---- Score bulletins for the BBS's menus ----
; After every save that changed the game the door writes QBXSCORE.ASC (plain
; text) and QBXSCORE.ANS (ANSI colours) beside the maze file; qbx93 --scores
; writes them at any time, even when they are turned off.
; SCOREFILES ON|OFF: write them after every save (default ON).
; SCOREDIR path: write them into this directory instead (for example the
; BBS's text directory); at most 80 characters.
;SCOREFILES OFF
;SCOREDIR /srv/bbs/text
;
; ---- Sound card (stored, unused by the game) ----
;SOUNDBLASTER
;SBINT 7
;SBADDR $220
;
; ---- The command line ----
;   /L /S /M     local logon, sysop logon, maintenance run (see BBSTYPE)
;   /Nn          node number (0..255); picks DORINFOn.DEF
;   /Pdir        directory of the drop file, e.g. /P/home/bbs/node1 or
;                /PC:\BBS\NODE1 (found whatever the case of its letters)
;   /Bn          locked port speed, like LOCKBAUD
;   /FH          CTS/RTS flow control (the default); /F alone or /FX XON/XOFF
;   ? or /?      the sysop keys, then exit
; With BBSTYPE LOCAL a first parameter that is a number 1..255 is the node.

; tulm.ctl - the settings of tulm, read from the folder that holds the
; program itself.
;
; Each line is a keyword and its value; a ";" starts a comment anywhere in a
; line. A flag is on when its value is "yes" (in any case) and off for any
; other value or when its line is missing. Keys that take a list may be
; written on as many lines as needed, one value per line.
;
; Lines may use macros: "@Define @Name text" defines @Name for the lines
; below it, and the date macros (@cYear, @cMonth, @cDay, @cHour, @cMin,
; @cSec, @cTextMonth) are known everywhere.

; Also convert the archives in every subfolder of the mask's folder
; (the switch /r turns this on for one run).
Recurse no

; Also convert the archives found inside each archive before packing it
; again (the switch /n turns this on for one run).
Nested no

; Give the converted archive the date and time of the old one
; (the switch /k turns this off for one run).
KeepTime yes

; End the whole run at the first archive that fails to unpack, pack or
; test, instead of going on with the next one.
StopOnError no

; Let a converted archive replace a file that already has its new name
; (with "no" such an archive is left as it was).
KillExist no

; The archive types: a bare name is looked for beside the program. The
; first type in that file is the one every archive is converted to.
Archives archives.ini

; Description files kept in step in every folder: when an archive gets its
; new name, its entry there follows. Only files that exist are touched (none
; is ever created); a changed file is written back sorted by name, with
; CR LF line ends. Both usual names are on, since a folder holds one or the
; other; remove a line to leave that kind of file alone.
FileList files.bbs
FileList descript.ion

; Files deleted from every unpacked archive before it is packed again; a
; mask may name a subfolder of the archive.
;DeleteFile *.bak
;DeleteFile thumbs.db

; Files copied into the root of every archive (relative to the folder tulm
; is started from, or absolute).
;AddFile /home/me/archive-notice.txt

; Commands run on every unpacked archive; @Folder is its folder. They run
; one after the other in sorted order, and their exit codes are ignored.
;Scan clamscan --recursive --infected --no-summary @Folder

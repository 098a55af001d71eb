; tulm.ctl - the settings of tulm, read from the folder that holds the
; program itself.
;
; Each line is a keyword and its value; a ";" starts a comment anywhere in a
; line, so no value can hold one. Double quotes around a value are removed.
; A flag is on when its value is "yes" (in any case) and off for any other
; value or when its line is missing. Keys that take a list may be written on
; as many lines as needed, one value per line.
;
; Lines may use macros: "@Define @Name text" defines @Name for the lines
; below it, and the date macros (@cYear, @cMonth, @cDay, @cHour, @cMin,
; @cSec, @cTextMonth) are known everywhere.

; Also convert the archives in every subfolder of the mask's folder, except
; folders whose names begin with "." and links to folders (the switch /r
; turns this on for one run).
Recurse no

; Also convert the archives found inside each archive before packing it
; again, at any depth of nesting; those in an archive's subfolders only with
; Recurse or /r as well (the switch /n turns this on for one run).
Nested no

; Give the converted archive the date and time of the old one
; (the switch /k turns this off for one run).
KeepTime yes

; End the whole run at the first archive that reports a mistake, instead of
; going on with the next one; the description files of that folder are then
; not written back.
StopOnError no

; Let a converted archive replace a file that already has its new name
; (with "no" such an archive is left as it was). A read-only file there is
; never replaced, nor an archive made earlier in the same run.
KillExist no

; Compare what each archive lists (the "list" command of its type) with
; what was unpacked, and the new archive's listing with what was packed; a
; difference leaves the archive as it was. Only turn this off for types whose
; listing cannot be trusted.
Verify yes

; Seconds since its last change before a file is converted. 0 converts at
; once; in folders that receive uploads, 600 leaves a file still being
; written for the next run.
MinAge 0
;MinAge 600

; Seconds an archiver, list or scan command may run before it is ended
; (with everything it started) and the archive counts as failed; 0 for no
; limit.
Timeout 3600

; The archive types: a bare name is looked for beside the program. The
; first type in that file is the one every archive is converted to.
Archives archives.ini

; Description files kept in step in every folder: when an archive gets its
; new name, its entry there follows. Only files that exist are touched (none
; is ever created). A rename changes the name in its line and nothing else;
; a list in which nothing was renamed is not written. Both usual names are
; on, since a folder holds one or the other; remove a line to leave that
; kind of file alone.
FileList files.bbs
FileList descript.ion

; The code page the description files are written in, where their names
; hold letters beyond ASCII (old DOS lists): an entry then matches a file
; by its bytes or by its name read in that page, and a renamed one is
; written back in it. 866 is DOS Cyrillic, 437 the first DOS page, 850 DOS
; Latin-1. None by default.
;ListCodePage 866

; Files deleted from the top folder of every unpacked archive before it is
; packed again; a mask may name a subfolder of the archive instead.
;DeleteFile *.bak
;DeleteFile thumbs.db

; Files copied into the root of every archive (relative to the folder tulm
; is started from, or absolute).
;AddFile /home/me/archive-notice.txt

; Commands run on every unpacked archive, one after the other in sorted
; order; their exit codes are ignored. @Folder is the archive's work folder,
; already quoted for the shell when needed: write it bare, never in quotes.
; A command longer than 251 characters once @Folder is filled in is not run,
; and the archive counts as failed.
;Scan clamscan --recursive --infected --no-summary @Folder

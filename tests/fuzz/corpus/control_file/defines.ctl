Recurse yes
@Define @Log /var/log/scan.log ; where
Scan scanner --log=@Log @Folder
AddFile "read me.txt"
bad line

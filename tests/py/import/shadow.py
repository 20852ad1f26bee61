WHO = 'the file beside the directory'

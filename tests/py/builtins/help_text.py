# help(): the welcome text and an object's members in table order (a board feature).
help()
help(None)
help(())
print(help() is None)

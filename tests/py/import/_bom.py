# Saved with a byte order mark, as some editors do.
X = "after the mark"

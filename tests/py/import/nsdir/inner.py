X = 'inner of a directory without __init__'

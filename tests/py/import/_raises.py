print('running _raises')
raise ValueError('failed during import')

ulvermon_fuzz(model_file modeldb)

ulvermon_fuzz(tawl netio)

ulvermon_fuzz(keyword_blob settings)

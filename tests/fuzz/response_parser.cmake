ulvermon_fuzz(response_parser prtmgr)

ulvermon_fuzz(snmp_codec netio)

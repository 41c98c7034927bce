ulvermon_bench(network_job netio)

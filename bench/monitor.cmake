ulvermon_bench(monitor)
ulvermon_hosts_dll(monitor_bench)

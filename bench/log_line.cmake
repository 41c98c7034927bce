ulvermon_bench(log_line logging)

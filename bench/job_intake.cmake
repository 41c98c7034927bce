ulvermon_bench(job_intake prtmgr psapi)

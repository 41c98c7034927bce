ulvermon_wine_test(dll)
ulvermon_hosts_dll(wine_dll_test)

ulvermon_wine_test(folder platform)

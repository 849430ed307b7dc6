// quorel: the sources live in one folder per subsystem (common/,
// rate_kernels/, inference/, path_statistics/; see Makevars). This file
// holds no code: R's package tools expect at least one source at the top
// of src/, and the layout keeps every topic in its subsystem's folder.

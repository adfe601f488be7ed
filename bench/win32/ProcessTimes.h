#pragma once
// The processor time the process has used so far (kernel and user, all threads), in seconds;
// behind a header free of windows.h.

double ProcessCpuSeconds();

/*
 * Names the calling thread; Linux refuses names longer than 15 characters, and the old name then
 * stays.
 */
#include "serial/ThreadName.h"

#include <pthread.h>

namespace serial {

void NameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

}  // namespace serial

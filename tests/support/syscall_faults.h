// System calls that fail or lag on demand: thread creation failing as when
// the system is out of threads (EAGAIN), and file removal that takes its
// time. Linking this into a test executable puts its pthread_create and
// unlink in front of the system's for the whole process; they act only
// while a count is set.
#pragma once

namespace ostrel::test {

// The next `count` thread creations of this process fail with EAGAIN.
void FailNextThreadCreations(int count);
// Creations failed so far by FailNextThreadCreations.
int FailedThreadCreations();

// The next `count` file removals of this process sleep `ms` first.
void SlowNextUnlinks(int count, int ms);

}  // namespace ostrel::test

/* The floor that the helper is measured against: the least a C program must
 * do to start like the helper (same checks, same socket set-up). Shared by
 * floor-start and floor-serve. */
#ifndef CORVANE_FLOOR_H
#define CORVANE_FLOOR_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#define FLOOR_DATA_DIR "/Library/Application Support/Corvane"
#define FLOOR_SNAPSHOT FLOOR_DATA_DIR "/system-proxy-snapshot.json"

static void floor_fail(void) {
  static const char message[] = "Corvane proxy helper initialization failed\n";
  if (write(2, message, sizeof message - 1) < 0) _exit(3);
  _exit(3);
}

static unsigned floor_owner(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "--owner") != 0) _exit(2);
  const char* text = argv[2];
  if (*text < '0' || *text > '9' || strlen(text) > 10) _exit(2);
  char* end = NULL;
  const unsigned long owner = strtoul(text, &end, 10);
  if (*end != '\0' || owner > 0xFFFFFFFFul) _exit(2);
  return (unsigned)owner;
}

/* mkdir -p with 0700, then check and narrow the directory through one
 * descriptor, then remove the snapshot writer's leftovers. */
static void floor_storage(void) {
  char path[] = FLOOR_DATA_DIR;
  for (char* slash = strchr(path + 1, '/');; slash = strchr(slash + 1, '/')) {
    if (slash != NULL) *slash = '\0';
    if (mkdir(path, 0700) == 0) {
      if (chmod(path, 0700) != 0) floor_fail();
    } else if (errno != EEXIST) {
      floor_fail();
    }
    if (slash == NULL) break;
    *slash = '/';
  }
  const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (dir < 0 || fstat(dir, &info) != 0 || info.st_uid != 0 || !S_ISDIR(info.st_mode) ||
      fchmod(dir, 0700) != 0)
    floor_fail();
  DIR* listing = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (listing != NULL) {
    static const char prefix[] = "system-proxy-snapshot.json.tmp-";
    for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
      if (strncmp(entry->d_name, prefix, sizeof prefix - 1) != 0) continue;
      if (fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
          info.st_uid == 0)
        unlinkat(dir, entry->d_name, 0);
    }
    closedir(listing);
  }
  close(dir);
}

static int floor_listen(unsigned owner) {
  if (geteuid() != 0 || owner < 500) floor_fail();
  floor_storage();
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  snprintf(address.sun_path, sizeof address.sun_path, "/var/run/corvane-proxy-%u.sock", owner);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) floor_fail();
  struct stat info;
  if (access(address.sun_path, F_OK) == 0) {
    if (lstat(address.sun_path, &info) != 0 || (info.st_uid != 0 && info.st_uid != owner) ||
        !S_ISSOCK(info.st_mode))
      floor_fail();
    unlink(address.sun_path);
  }
  if (bind(listener, (const struct sockaddr*)&address, sizeof address) != 0) floor_fail();
  chmod(address.sun_path, 0600);
  if (chown(address.sun_path, owner, 0) != 0 || listen(listener, 8) != 0) floor_fail();
  return listener;
}

#endif

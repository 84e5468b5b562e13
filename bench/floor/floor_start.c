/* floor-start: the helper's start-up and nothing else, then it waits to be
 * killed. Exec to listening for this program is the start-up floor. */
#include "floor.h"

int main(int argc, char** argv) {
  floor_listen(floor_owner(argc, argv));
  for (;;) pause();
}

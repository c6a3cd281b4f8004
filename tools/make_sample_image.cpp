// Makes the synthetic VOXAM.COM for trying the program out.
//
//   make_sample_image OUT    writes OUT; refuses to replace an existing file
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "sample_image.hpp"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_image OUT\n");
    return 2;
  }
  unsigned char image[sample::image_size];
  sample::fill(image);
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "make_sample_image: %s: %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  ssize_t w = write(fd, image, sizeof image);
  if (w != static_cast<ssize_t>(sizeof image) || close(fd) != 0) {
    std::fprintf(stderr, "make_sample_image: %s: %s\n", argv[1],
                 w < 0 ? std::strerror(errno) : "short write");
    unlink(argv[1]);
    return 1;
  }
  return 0;
}

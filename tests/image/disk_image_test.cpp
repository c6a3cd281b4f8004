// The MBR partition table as the program reads it for --disk: which
// partition holds the file system, numbered as Linux numbers them, on
// disks made of a few sectors in memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "image/disk_image.hpp"
#include "support.hpp"

namespace {

using Sector = std::array<unsigned char, disk_sector>;
using Disk = std::map<std::uint64_t, Sector>;  // a sector not in it cannot be read

bool read_from(void *context, std::uint64_t lba, unsigned char *out) {
  const Disk &d = *static_cast<const Disk *>(context);
  const auto at = d.find(lba);
  if (at == d.end()) return false;
  std::copy(at->second.begin(), at->second.end(), out);
  return true;
}

void put32(unsigned char *p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

struct Slot {
  unsigned char type;
  std::uint32_t start, sectors;
};

// A table sector (MBR or EBR) with up to four entries, empty ones as {0,0,0}.
Sector table(std::vector<Slot> slots) {
  Sector s{};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    unsigned char *e = s.data() + 446 + 16 * k;
    e[4] = slots[k].type;
    put32(e + 8, slots[k].start);
    put32(e + 12, slots[k].sectors);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// A FAT boot sector as mkfs.fat writes it: jump, 512-byte sectors, 4 per
// cluster, 1 reserved, 2 FATs.
Sector fat_boot() {
  Sector s{};
  s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
  s[11] = 0x00, s[12] = 0x02, s[13] = 4, s[14] = 1, s[16] = 2;
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

// Two primaries (Linux, then the extended one at 10000) and two logical
// partitions: 5 a Linux one, 6 a FAT16 LBA one.
Disk with_chain() {
  return {{0, table({{0x83, 2048, 4096}, {0x05, 10000, 20000}})},
          {10000, table({{0x83, 63, 1000}, {0x05, 5000, 2000}})},
          {15000, table({{0x0E, 63, 1000}})}};
}

struct Row {
  const char *what;
  Disk disk;
  int wanted;
  PartitionFind result;
  std::uint64_t offset_sectors;
  int number;
  bool chain_cut;
};

TEST(partition_table, finds_the_partition_linux_would_number_so) {
  const Sector zeros{};
  const Row rows[] = {
      {"a floppy", {{0, fat_boot()}}, 0, PartitionFind::whole_disk, 0, 0, false},
      {"a floppy, --partition 1", {{0, fat_boot()}}, 1, PartitionFind::no_table, 0, 0, false},
      {"neither FAT nor MBR", {{0, zeros}}, 0, PartitionFind::no_table, 0, 0, false},
      {"nothing readable", {}, 0, PartitionFind::unreadable, 0, 0, false},
      {"FAT16 in slot 1", {{0, table({{0x06, 2048, 8192}})}}, 0, PartitionFind::found, 2048, 1,
       false},
      {"slot numbers keep their gaps", {{0, table({{0x83, 2048, 10}, {}, {0x0C, 4096, 10}})}}, 0,
       PartitionFind::found, 4096, 3, false},
      {"a partition near 2 TiB (its byte offset needs 64 bits)", {{0, table({{0x0C, 0xFFFFFF00u, 10}})}}, 0,
       PartitionFind::found, 0xFFFFFF00u, 1, false},
      {"the first FAT of two", {{0, table({{0x0B, 100, 10}, {0x06, 200, 10}})}}, 0,
       PartitionFind::found, 100, 1, false},
      {"--partition 2 of two FAT", {{0, table({{0x0B, 100, 10}, {0x06, 200, 10}})}}, 2,
       PartitionFind::found, 200, 2, false},
      {"--partition 1 is Linux", {{0, table({{0x83, 2048, 10}})}}, 1, PartitionFind::not_fat, 2048,
       1, false},
      {"--partition 4 is empty", {{0, table({{0x06, 2048, 10}})}}, 4,
       PartitionFind::no_such_partition, 0, 0, false},
      {"an empty slot's type with no size", {{0, table({{0x06, 2048, 0}})}}, 0,
       PartitionFind::no_fat_partition, 0, 0, false},
      {"only Linux", {{0, table({{0x83, 2048, 10}})}}, 0, PartitionFind::no_fat_partition, 0, 0,
       false},
      {"a GPT", {{0, table({{0xEE, 1, 100000}})}}, 0, PartitionFind::gpt, 0, 0, false},
      {"the chain: first FAT is 6", with_chain(), 0, PartitionFind::found, 15063, 6, false},
      {"the chain: --partition 6", with_chain(), 6, PartitionFind::found, 15063, 6, false},
      {"the chain: --partition 5", with_chain(), 5, PartitionFind::not_fat, 10063, 5, false},
      {"the chain: --partition 2 is the extended one", with_chain(), 2, PartitionFind::not_fat,
       10000, 2, false},
      {"the chain: --partition 7", with_chain(), 7, PartitionFind::no_such_partition, 0, 0, false},
      {"the chain: --partition 256", with_chain(), 256, PartitionFind::no_such_partition, 0, 0,
       false},
      {"an EBR that cannot be read", {{0, table({{0x05, 10000, 100}})}}, 0,
       PartitionFind::unreadable, 0, 0, false},
      {"an EBR linked to itself", {{0, table({{0x05, 10000, 100}})},
                                   {10000, table({{0x83, 63, 10}, {0x05, 0 + 1, 10}})},
                                   {10001, table({{0x83, 63, 10}, {0x05, 0 + 1, 10}})}},
       0, PartitionFind::no_fat_partition, 0, 0, true},
      {"two EBRs linked to each other", {{0, table({{0x05, 10000, 100}})},
                                         {10000, table({{0x83, 63, 10}, {0x05, 50, 10}})},
                                         {10050, table({{0x83, 63, 10}, {0x05, 0, 10}})}},
       0, PartitionFind::no_fat_partition, 0, 0, true},
      {"a FAT partition before the loop", {{0, table({{0x05, 10000, 100}})},
                                           {10000, table({{0x06, 63, 10}, {0x05, 50, 10}})},
                                           {10050, table({{0x83, 63, 10}, {0x05, 0, 10}})}},
       0, PartitionFind::found, 10063, 5, false},
  };
  for (const Row &r : rows) {
    Disk d = r.disk;
    const PartitionFound p = find_partition(read_from, &d, r.wanted);
    EXPECT_EQ(p.result, r.result) << r.what;
    EXPECT_EQ(p.chain_cut, r.chain_cut) << r.what;
    if (r.result == PartitionFind::found || r.result == PartitionFind::not_fat) {
      EXPECT_EQ(p.offset, r.offset_sectors * disk_sector) << r.what;
      EXPECT_EQ(p.number, r.number) << r.what;
    }
  }
}

// A chain that never repeats an EBR but runs on and on is cut too: each
// EBR links to the next, 300 of them, none FAT. The logical partitions
// before the cut keep Linux's numbers.
TEST(partition_table, an_endless_chain_is_cut_and_numbers_hold_before_it) {
  Disk d{{0, table({{0x05, 1000, 100000}})}};
  for (std::uint32_t k = 0; k < 300; ++k)
    d[1000 + 10 * k] = table({{static_cast<unsigned char>(k == 40 ? 0x06 : 0x83), 5, 1},
                              {0x05, 10 * (k + 1), 1}});
  const PartitionFound p = find_partition(read_from, &d, 0);
  EXPECT_EQ(p.result, PartitionFind::found);
  EXPECT_EQ(p.number, 5 + 40);
  EXPECT_EQ(p.offset, (1000 + 400 + 5) * disk_sector);
  d[1000 + 400] = table({{0x83, 5, 1}, {0x05, 410, 1}});
  const PartitionFound none = find_partition(read_from, &d, 0);
  EXPECT_EQ(none.result, PartitionFind::no_fat_partition);
  EXPECT_TRUE(none.chain_cut);
}

TEST(disk_options, name_the_image_and_a_partition_from_1_to_256) {
  struct Taken {
    const char *n;
    int partition;
  } const taken[] = {{"1", 1}, {"4", 4}, {"5", 5}, {"256", 256}, {"007", 7}};
  for (const Taken &t : taken) {
    const CommandLine cl = parsed({"--disk", "d.img", "--partition", t.n, "::/V.COM"});
    EXPECT_EQ(cl.mode, RunMode::form) << t.n << cl.error;
    EXPECT_EQ(cl.partition, t.partition) << t.n;
    EXPECT_STREQ(cl.disk, "d.img");
  }
  for (const char *n : {"0", "257", "", "x", "-1", "1x", "99999999999"}) {
    const CommandLine cl = parsed({"-i", "d.img", "--partition", n, "::/V.COM"});
    EXPECT_EQ(cl.mode, RunMode::error) << n;
  }
  EXPECT_STREQ(parsed({"-i", "d.img", "--print", "V.COM"}).disk, "d.img");
  EXPECT_EQ(parsed({"--disk=d.img", "--print", "V.COM"}).mode, RunMode::print);
  EXPECT_EQ(parsed({"-i", "d.img"}).mode, RunMode::error);                  // no path inside
  EXPECT_EQ(parsed({"--partition", "1", "V.COM"}).mode, RunMode::error);    // no image
  EXPECT_EQ(parsed({"-i"}).mode, RunMode::error);
}

// One image for a run, named: a second --disk (in any spelling) or an
// empty name is a wrong command line, never the last one taken silently.
TEST(disk_options, name_one_image_and_never_an_empty_one) {
  const std::initializer_list<const char *> wrong[] = {
      {"--disk", "a.img", "--disk", "b.img", "::/V.COM"},
      {"-i", "a.img", "-i", "a.img", "::/V.COM"},
      {"--disk=a.img", "-i", "b.img", "--print", "::/V.COM"},
      {"--disk=", "::/V.COM"},
      {"-i", "", "::/V.COM"},
      {"--disk", "", "--print", "::/V.COM"},
  };
  for (const auto &args : wrong) {
    const CommandLine cl = parsed(args);
    EXPECT_EQ(cl.mode, RunMode::error) << *args.begin() << " " << args.begin()[1];
    EXPECT_NE(std::string(cl.error).find("--disk"), std::string::npos) << cl.error;
  }
}

// The FAT file system must fit its partition: the boot sector's own count
// (16-bit at 19, or 32-bit at 32 where that one is 0, in the BPB's sector
// size) against the table's size, at and around the partition's size.
TEST(partition_table, a_fat_file_system_larger_than_its_partition_is_refused) {
  struct SizeRow {
    std::uint32_t table_sectors;
    unsigned bytes_per_sector, count16;
    std::uint32_t count32;
    bool fits;
  } const rows[] = {
      {50, 512, 49, 0, true},          {50, 512, 50, 0, true},
      {50, 512, 51, 0, false},         {50, 512, 22000, 0, false},
      {50, 512, 0, 50, true},          {50, 512, 0, 51, false},
      {50, 512, 50, 999999, true},     // the 16-bit count, where not 0, is the one
      {100, 1024, 50, 0, true},        {100, 1024, 51, 0, false},
      {0x10000, 512, 0, 0xFFFF, true}, {0x10000, 512, 0, 0x10001, false},
  };
  for (const SizeRow &r : rows) {
    Sector boot = fat_boot();
    boot[11] = static_cast<unsigned char>(r.bytes_per_sector), boot[12] =
        static_cast<unsigned char>(r.bytes_per_sector >> 8);
    boot[19] = static_cast<unsigned char>(r.count16), boot[20] =
        static_cast<unsigned char>(r.count16 >> 8);
    put32(boot.data() + 32, r.count32);
    // Linux, the FAT partition, and Linux right after it, where a write past its end lands.
    Disk d{{0, table({{0x83, 2048, 8192}, {0x06, 10240, r.table_sectors},
                      {0x83, 10240 + r.table_sectors, 22000}})},
           {10240, boot}};
    const PartitionFound p = find_partition(read_from, &d, 0);
    const std::string what = std::to_string(r.table_sectors) + " sectors, BPB " +
                             std::to_string(r.count16) + "/" + std::to_string(r.count32);
    EXPECT_EQ(p.result, r.fits ? PartitionFind::found : PartitionFind::overruns) << what;
    EXPECT_EQ(p.number, 2) << what;
    const PartitionFound named = find_partition(read_from, &d, 2);
    EXPECT_EQ(named.result, p.result) << what << ", --partition 2";
  }
}

}  // namespace

// UTS #46 processing options and a move-only owner of ICU's UTS #46 processor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

struct UIDNA;

namespace velmo::url {

enum class CheckHyphens { no, yes };
enum class CheckBidi { no, yes };
enum class CheckJoiners { no, yes };
enum class UseStd3AsciiRules { no, yes };
enum class TransitionalProcessing { no, yes };
enum class VerifyDnsLength { no, yes };

struct Uts46Options {
  CheckHyphens check_hyphens = CheckHyphens::yes;
  CheckBidi check_bidi = CheckBidi::yes;
  CheckJoiners check_joiners = CheckJoiners::yes;
  UseStd3AsciiRules use_std3_ascii_rules = UseStd3AsciiRules::yes;
  TransitionalProcessing transitional_processing = TransitionalProcessing::no;
  VerifyDnsLength verify_dns_length = VerifyDnsLength::yes;
};

enum class Uts46Error { open_failed, processing_failed };

class Uts46Processor {
 public:
  static Expected<Uts46Processor, Uts46Error> open(const Uts46Options& options);

  Uts46Processor(Uts46Processor&& other) noexcept;
  Uts46Processor& operator=(Uts46Processor&& other) noexcept;
  Uts46Processor(const Uts46Processor&) = delete;
  Uts46Processor& operator=(const Uts46Processor&) = delete;
  ~Uts46Processor();

  // UTS #46 ToASCII of a UTF-16 domain name; an error when any error the options ask for occurs.
  Expected<std::u16string, Uts46Error> to_ascii(std::u16string_view domain) const;

 private:
  Uts46Processor(UIDNA* handle, std::uint32_t ignored_errors) : handle_(handle), ignored_errors_(ignored_errors) {}

  UIDNA* handle_ = nullptr;
  std::uint32_t ignored_errors_ = 0;
};

}  // namespace velmo::url

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/collect_files.h"

namespace cli {

// Builds the request body {"files":[{"name":...,"content":...},...],"site":...}
// (compact, "site" only when not empty) while the walk reads the files, so
// each file's bytes are held once: in the body.
class DeployBodyWriter final : public FileSink {
 public:
  DeployBodyWriter();

  void begin(std::string_view name) override;
  void append(std::string_view piece) override;
  void keep() override;
  void drop() override;

  // Closes the body; the writer is done with after this.
  std::string finish(std::string_view site);

 private:
  std::string body_;
  size_t fileStart_ = 0;  // where the file being written begins
  size_t kept_ = 0;
};

// The lines that tell an anonymous deployer how to claim the site.
std::string claimInstructions(std::string_view baseURL, std::string_view claimToken);

}  // namespace cli

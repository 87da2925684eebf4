#pragma once
// The report of a results file as one standalone HTML page: the built-in stylesheet's report
// page with every part shown, pictures inlined as data URIs.
#include <memory>
#include <string>

#include "results/ResultsReader.h"
#include "util/XmlPtr.h"

namespace nimbrel {

std::string BuildStandaloneReport(const TResultsFileContent& content);

// Several attempts in one printable document, one after another: each from a new page when
// printed, with its test and test taker at the top of every page.
class TReportBook {
 public:
  TReportBook();
  ~TReportBook();
  void Add(const TResultsFileContent& content);
  // The same with CONTENT's document already parsed as the reader parses it (taken over).
  void Add(const TResultsFileContent& content, xml::TDocPtr document);
  size_t Count() const;
  // The document; the book is empty afterwards.
  std::string Finish();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace nimbrel

#include "cvlog/handlelog/stdlog/stdlog.h"

#include "cvlog/handlelog/metadry/metadry.h"
#include "proto/enums.h"
#include "proto/getters.h"

namespace cvlog::stdlog {

void fileDrainImpl::AddMetrics(std::shared_ptr<metrics::Service> service) {
  if (observer != nullptr) observer->AddMetrics(std::move(service));
}

std::string fileDrainImpl::FormatLine(const logpb::LogMessage* record) const {
  std::vector<std::string> entries =
      metadry::populateKVStore(record, metadry::CommonOps(), std::vector<std::string>{});
  const logpb::Level level = logpb::GetLevel(record);
  const std::string& issuer = logpb::GetIssuer(record);
  if (level >= logpb::WARNING && !issuer.empty()) entries.push_back("issuer=" + issuer);

  std::string line;
  line.reserve(4096);
  line += '[';
  line += logpb::LevelString(level);
  line += "] ";
  const std::string& ts = logpb::GetTs(record);
  if (timestampEnabled && !ts.empty()) {
    line += ts;
    line += ": ";
  }
  line += logpb::GetMessage(record);
  if (!entries.empty()) {
    line += " | ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) line += ' ';
      line += entries[i];
    }
  }
  line += '\n';
  return line;
}

base::Error fileDrainImpl::Drain(bool, drain::RecordPtr record) {
  return output->WriteString(FormatLine(record.get()));
}

std::shared_ptr<fileDrainImpl> New(std::string name, logpb::Level min_level,
                                   std::vector<std::string> drop_keys,
                                   std::shared_ptr<drain::Observer> observer,
                                   bool timestamp_enabled) {
  return std::make_shared<fileDrainImpl>(resourcemutex::GetStderr(), min_level,
                                         filter::NewFilter(std::move(drop_keys)),
                                         std::move(observer), timestamp_enabled, std::move(name));
}

}  // namespace cvlog::stdlog

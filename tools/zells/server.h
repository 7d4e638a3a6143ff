// The language server: the protocol's requests and notifications over the
// analyses of the open documents.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/zells/analysis.h"
#include "support/json.h"

namespace zells {

struct Document {
  std::string path;
  std::string text;
  int version = 0;
  bool dirty = true;  // changed since its last analysis
  bool open = false;  // opened by the client (else a file of the project read from disk)
  std::unique_ptr<Analysis> analysis;
};

class Server {
 public:
  // send writes one message (a body) to the client.
  explicit Server(std::function<void(const std::string&)> send) : send_(std::move(send)) {}
  // One message's body, handled at once; false once the session is over
  // (exit).
  bool handle(const std::string& body);
  // Messages that have arrived, kept in order until handled: a request
  // whose cancellation arrived behind it is answered as cancelled.
  void enqueue(const std::string& body);
  bool queued() const { return !queue_.empty(); }
  // Handles the oldest queued message; false once the session is over.
  bool handleNext();
  // A frame whose header could not be read.
  void malformed(const std::string& why);
  // Analyses the changed documents and publishes their diagnostics (the
  // debounce: the main loop calls it when no input is waiting).
  void flush();
  bool pending() const;
  int exitStatus() const { return shutdown_ ? 0 : 1; }
  // How long no message must come after a change before it is analysed
  // (initialization option debounceMs).  0 by default: the messages that
  // have arrived are always taken together first (a burst the client has
  // sent is one analysis), and an analysis takes less time than the gap
  // between two keystrokes, so waiting longer would only delay the answer.
  int debounceMs() const { return debounceMs_; }

 private:
  bool dispatch(const json::Value& msg);
  void request(const json::Value& id, const std::string& method, const json::Value& params);
  void notification(const std::string& method, const json::Value& params);
  void reply(const json::Value& id, json::Value result);
  void fail(const json::Value& id, int code, const std::string& message);
  void publish(Document& d);
  Document* document(const json::Value& params);
  Analysis* analysed(Document& d);
  // The text of path changed (or now comes from the editor, or no longer):
  // the documents that read it are analysed again.
  void touched(const std::string& path);
  Options optionsFor(const std::string& path) const;
  // The sources of the compile database that describes path (none when no
  // database does).
  std::vector<std::string> projectSources(const std::string& path) const;
  // The database file that describes path, or empty.
  std::string databaseFor(const std::string& path) const;

  json::Value hover(Document& d, int line, uint32_t col);
  json::Value definition(Document& d, int line, uint32_t col, bool declaration);
  json::Value references(Document& d, int line, uint32_t col, bool withDecl);
  json::Value rename(Document& d, int line, uint32_t col, const std::string& to, std::string& error);
  json::Value completion(Document& d, int line, uint32_t col);
  json::Value signatureHelp(Document& d, int line, uint32_t col);
  json::Value documentSymbols(Document& d);
  json::Value workspaceSymbols(const std::string& query);
  json::Value foldingRanges(Document& d);
  json::Value semanticTokens(Document& d);

  std::function<void(const std::string&)> send_;
  std::deque<json::Value> queue_;
  std::map<std::string, Document> docs_;  // by URI
  bool initialized_ = false, shutdown_ = false;
  int debounceMs_ = 0;
  Options defaults_;
  std::map<std::string, Options> database_;  // compile database entries by source path
  std::string databaseFile_;                 // the database named by the client, if any
  std::string root_;
};

std::string uriToPath(const std::string& uri);
// The compile database in file (zel_commands.json): each source's options.
std::map<std::string, Options> readDatabase(const std::string& file);
std::string pathToUri(const std::string& path);

}  // namespace zells

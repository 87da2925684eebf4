/*
 * Gives the window a reference to a module table that is still empty, then fills each entry once
 * its module exists. The window therefore must not use a module while it is being constructed.
 */
#include "app/Player.h"

#include "app/Settings.h"
#include "crypto/XmlCrypt.h"
#include "package/TestParser.h"
#include "presentation/Transform.h"

namespace nimbrel {

TPlayer::TPlayer(THost& host, TResourceReader resources, std::optional<std::string> programDir) {
  mainFrm_ = std::make_unique<TMainFrm>(host, modules_, std::move(resources));
  testParserObj_ = std::make_unique<TTestParserObj>();
  modules_.TestParserObj = testParserObj_.get();
  settingsObj_ =
      programDir ? std::make_unique<TSettingsObj>(*programDir) : std::make_unique<TSettingsObj>();
  modules_.SettingsObj = settingsObj_.get();
  transformProcessor_ = std::make_unique<TTransformProcessor>();
  modules_.TransformProcessor = transformProcessor_.get();
  xmlCryptManager_ = std::make_unique<TXmlCryptManager>();
  modules_.XmlCryptManager = xmlCryptManager_.get();
}

// Implicit destruction would follow the same order but leave stale addresses in the table; here
// the window, which goes last, finds null instead.
TPlayer::~TPlayer() {
  xmlCryptManager_.reset();
  modules_.XmlCryptManager = nullptr;
  transformProcessor_.reset();
  modules_.TransformProcessor = nullptr;
  settingsObj_.reset();  // stores the personal data
  modules_.SettingsObj = nullptr;
  testParserObj_.reset();
  modules_.TestParserObj = nullptr;
  mainFrm_.reset();
}

}  // namespace nimbrel

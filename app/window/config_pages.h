// What the configuration sub-pages of the tuning page keep beside their
// controls: the device's files as they were loaded, which Apply writes
// over (so that what the operator did not touch goes back unchanged), and
// whether the shown file arrived at all.
#pragma once

#include "config/alias_file.h"
#include "config/channel_config.h"
#include "config/network_config.h"

#include <QString>

#include <deque>
#include <optional>
#include <string>

namespace ostrel {

struct ConfigPagesState {
    // The channel file of the channel sub-pages; empty while none is loaded.
    std::optional<config::LoadedChannelFile> Channel;
    std::string ChannelRemote;  // the remote name it came from
    // What keys the file lacks take: from the installation's defaults file,
    // read when the window shows (so are NetworkDefaults).
    config::ChannelDefaults ChannelDefaults;
    // The network file of the "Network" and "Date/time" sub-pages.
    std::optional<config::LoadedNetworkFile> Network;
    config::NetworkDefaults NetworkDefaults;
    // The alias text the alias editor was filled with, line by line as the
    // editor gave it back: a line the operator leaves goes back as it came.
    QList<config::AliasLine> AliasShown;
    // Where Apply writes the files it uploads; empty: the private folder.
    QString TempDir;
    // The status line a failed load wrote, until a load succeeds.
    QString FailureLine;
    // The remote files of the uploads Apply queued since the sub-page was
    // last emptied, oldest first (they end in that order).
    std::deque<std::string> AppliedUploads;
    // The alias text (AliasStream) before and after each alias upload still
    // on its way, oldest first; none where there was no text.
    struct AliasApply {
        std::optional<std::string> Before, After;
    };
    std::deque<AliasApply> AliasApplies;
};

}  // namespace ostrel

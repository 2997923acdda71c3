#pragma once
// Records what would be opened instead of starting a browser or a file
// manager; installed for its scope.

#include <QUrl>

#include <vector>

#include "files/DesktopServices.h"

class RecordingDesktopServices : public CDesktopServices {
public:
    RecordingDesktopServices() : i_previous(SetDesktopServices(this)) {}
    ~RecordingDesktopServices() override { SetDesktopServices(i_previous); }
    RecordingDesktopServices(const RecordingDesktopServices&) = delete;
    RecordingDesktopServices& operator=(const RecordingDesktopServices&) = delete;

    bool OpenUrl(const QUrl& url) override {
        i_opened.push_back(url);
        return i_answer;
    }

    std::vector<QUrl> i_opened;
    bool i_answer = true;

private:
    CDesktopServices* i_previous;
};

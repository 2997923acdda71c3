#pragma once
// Answers the three-button questions of its scope with a set button and
// records what each one asked. One at a time: the handler is process-wide.

#include <string>
#include <vector>

#include "threads/Quick3Button.h"

class RecordingQuestion {
public:
    struct Asked {
        std::string title;
        std::string message;
        std::vector<Quick3ButtonRec> buttons;
    };

    explicit RecordingQuestion(int answer = 0) : i_answer(answer) {
        s_current = this;
        i_previous = SetQuick3ButtonHandler(&Answer);
    }
    ~RecordingQuestion() {
        SetQuick3ButtonHandler(i_previous);
        s_current = nullptr;
    }
    RecordingQuestion(const RecordingQuestion&) = delete;
    RecordingQuestion& operator=(const RecordingQuestion&) = delete;

    int i_answer;
    std::vector<Asked> i_asked;

private:
    static int Answer(const SuperString& title, const SuperString& message,
                      const std::vector<Quick3ButtonRec>& buttons, const SuperString*, bool*) {
        s_current->i_asked.push_back({title.utf8_cstr(), message.utf8_cstr(), buttons});
        return s_current->i_answer;
    }

    static inline RecordingQuestion* s_current = nullptr;
    Quick3ButtonFunc i_previous;
};

// Small helpers the page builders share: every control is created, named
// after its member and stored there in one step.
#pragma once

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

namespace ostrel {

template <class T>
T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A frame drawn as a sunken panel, with a layout of its own.
inline QFrame* NewPanel(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

inline QGridLayout* GridIn(QWidget* w, int margin = 4, int spacing = 3) {
    auto* g = new QGridLayout(w);
    g->setContentsMargins(margin, margin, margin, margin);
    g->setHorizontalSpacing(spacing + 2);
    g->setVerticalSpacing(spacing);
    return g;
}

inline QVBoxLayout* ColumnIn(QWidget* w, int margin = 4, int spacing = 3) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

inline QHBoxLayout* RowIn(QWidget* w, int margin = 4, int spacing = 3) {
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(spacing);
    return l;
}

// A caption whose text is the same in both languages.
inline QLabel* FixedCaption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace ostrel

// Creates `member` as a Type built from the remaining arguments and names it.
#define OSTREL_CREATE(member, Type, ...) (member = ::ostrel::Named(new Type(__VA_ARGS__), #member))

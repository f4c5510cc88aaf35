#pragma once
// An indexed list of images, as the forms' image lists hold them. Every image is drawn by
// the program itself (ConsoleImages), at every size a view asks for.
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

class TImageList {
public:
    TImageList() = default;
    TImageList(QSize size, QList<QIcon> images) : Size(size), m_images(std::move(images)) {}

    QSize Size;
    int Count() const { return int(m_images.size()); }
    // An empty icon for an index outside the list, as an unset image shows nothing.
    QIcon Icon(int index) const { return index >= 0 && index < Count() ? m_images.at(index) : QIcon(); }
    QPixmap Pixmap(int index, QIcon::Mode mode = QIcon::Normal) const { return Icon(index).pixmap(Size, mode); }

private:
    QList<QIcon> m_images;
};

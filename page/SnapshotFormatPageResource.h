// SnapshotFormatPageResource.h - identifiers of the format selection page's resources: its
// dialog, its list, and the texts it loads (the labels of its lines, the first line, its title).
#ifndef QRX_PAGE_SNAPSHOTFORMATPAGERESOURCE_H
#define QRX_PAGE_SNAPSHOTFORMATPAGERESOURCE_H

#define IDD_SNAPSHOT_FORMAT_PAGE 101
#define IDC_MEDIA_TYPE_LIST 1001

#define IDS_FORMAT_LABEL 301
#define IDS_MAJOR_TYPE_LABEL 302
#define IDS_SUB_TYPE_LABEL 303
#define IDS_ANY_MEDIA_TYPE 305
#define IDS_PAGE_TITLE 306

#endif // QRX_PAGE_SNAPSHOTFORMATPAGERESOURCE_H

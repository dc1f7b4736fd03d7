// The app's Vietnamese string table for the shell screens. Keys are shared with other screens, so
// they never change meaning; a key with "_student" is the student's wording of the plain key.

export const vi = {
  'boot.loading': 'Đang mở lớp học…',
  'boot.slow': 'Mở lâu hơn bình thường — kiểm tra mạng rồi bấm Thử lại.',
  retry: 'Thử lại',
  'crash.title': 'Có lỗi — trang chưa hiển thị được',
  'crash.text':
    'Bấm Tải lại để mở lại trang. Buổi học vẫn tiếp tục, bạn vào lại đúng lớp đang học.',
  'crash.reload': 'Tải lại',
  's15.networkTitle': 'Chưa kết nối được — kiểm tra mạng rồi bấm Thử lại.',
  's15.serverTitle':
    'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
  's15.title': 'Đăng nhập',
  's15.title_student': 'Đăng nhập vào lớp học',
  's16.title': 'Đổi mật khẩu lần đầu',
  's17.title': 'Chọn máy để đăng xuất',
  's18.title': 'Hôm nay',
  's18.linkHomeTitle': 'Buổi học của bạn',
  's18.flash.noSuchClass': 'Không tìm thấy lớp của liên kết này — hỏi lại giáo viên',
  's18.flash.otherSchool': 'Liên kết này của trường khác — ứng dụng đang đăng nhập {{school}}',
  's18.flash.forbidden':
    'Bạn không thuộc lớp này nên chưa vào được. Nếu có nhầm lẫn, hãy hỏi giáo viên.',
  's33.title': 'Bảng của buổi học',
  's37.title': 'Bài đã lưu',
  's89.title': 'Xem lại buổi học',
  's117.title': 'Vào lớp bằng liên kết',
} as const;

export type AppTextKey = keyof typeof vi;

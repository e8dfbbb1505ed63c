# Sourced by the measuring scripts. A student refuses to present a teacher on its own machine,
# so the development teacher and the student run in two private network namespaces joined by
# a veth pair, as on two classroom machines. Needs root.
#
#   make_teacher_student_network NAME TEACHER_ADDRESS STUDENT_ADDRESS
#
# makes sonorvale-NAME-teacher-PID and sonorvale-NAME-student-PID (addresses in a /24), sets
# teacher_space and student_space to their names and appends both to the array `spaces`,
# which the caller's cleanup deletes.
make_teacher_student_network() {
  local name=$1 teacher_address=$2 student_address=$3 side
  teacher_space=sonorvale-$name-teacher-$$
  student_space=sonorvale-$name-student-$$
  ip netns add "$teacher_space" && spaces+=("$teacher_space") || return 1
  ip netns add "$student_space" && spaces+=("$student_space") || return 1
  # exec also remounts /sys inside: it fails in a chroot whose root is not a mount point.
  ip netns exec "$teacher_space" true || return 1
  ip -n "$teacher_space" link add vteacher type veth peer name vstudent netns "$student_space" &&
    ip -n "$teacher_space" addr add "$teacher_address/24" dev vteacher &&
    ip -n "$student_space" addr add "$student_address/24" dev vstudent || return 1
  for side in "$teacher_space vteacher" "$student_space vstudent"; do
    ip -n "${side% *}" link set "${side#* }" up && ip -n "${side% *}" link set lo up || return 1
  done
}

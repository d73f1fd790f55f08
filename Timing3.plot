set output 'Timing3.svg
set terminal svg
set multiplot
set grid
set title "Clients end date"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/tmp.xCXKaPKkbf/prof.log" using 1 title "Audio period" with lines, "/tmp/tmp.xCXKaPKkbf/prof.log" using 8 title "pw-play/46" with lines, "/tmp/tmp.xCXKaPKkbf/prof.log" using 16 title "Varnick/52" with lines
unset multiplot
unset output

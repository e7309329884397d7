#!/usr/bin/perl
# Drains a FIFO into a file for as long as it runs: what PipeWire's pipe sink writes, one block of
# the graph at a time, lands in RECORDING byte for byte. The FIFO is opened for reading and writing,
# so a server that closes or restarts its end is no end of the recording. Its buffer is made 1 MiB
# (over five seconds of mono float samples at 48 kHz), so that a recorder held up by a busy
# machine loses nothing: the sink would drop a block that finds the FIFO full. The largest backlog
# ever found waiting is kept in BACKLOG (bytes, then the FIFO's size), for a test to check.
# With TIMES, each read is noted there too, once its bytes are in RECORDING: "now_ns bytes_before
# bytes_read", now_ns on CLOCK_MONOTONIC just after the read and bytes_before where the bytes read
# begin in RECORDING. The sink writes a block as the graph mixes it, so this puts the recording on
# the clock that the benchmark's other probes use.
# Perl and its base modules are part of every Debian system; the clock (Time::HiRes) comes with
# the perl package, and without it no TIMES are noted.
#
# Usage: fiforecorder.pl FIFO RECORDING BACKLOG [TIMES]
use strict;
use warnings;
use Fcntl;

my ($fifo, $recording, $backlog_file, $times_file) = @ARGV;
die "usage: fiforecorder.pl FIFO RECORDING BACKLOG [TIMES]\n" unless defined $backlog_file;
my $clock = defined $times_file && eval {
    require Time::HiRes;
    my $id = Time::HiRes::CLOCK_MONOTONIC();
    sub { int(Time::HiRes::clock_gettime($id) * 1e9) }
};

use constant { F_SETPIPE_SZ => 1031, F_GETPIPE_SZ => 1032, FIONREAD => 0x541B };
my $wanted = 1 << 20;

open(my $in, '+<', $fifo) or die "fiforecorder.pl: cannot open $fifo: $!\n";
fcntl($in, F_SETPIPE_SZ, $wanted) or die "fiforecorder.pl: cannot make ${fifo}'s buffer 1 MiB: $!\n";
my $size = fcntl($in, F_GETPIPE_SZ, 0) or die "fiforecorder.pl: cannot read ${fifo}'s size: $!\n";
open(my $out, '>>', $recording) or die "fiforecorder.pl: cannot write $recording: $!\n";
binmode $out;
my $times;
if ($clock) {
    open($times, '>>', $times_file) or die "fiforecorder.pl: cannot write $times_file: $!\n";
}
# Appended to: a recorder started again after a server's restart goes on where the last one ended.
my $written = -s $recording;

my $largest = -1;
my $block;
while (1) {
    my $read = sysread($in, $block, 65536);
    die "fiforecorder.pl: reading $fifo: $!\n" unless defined $read;
    next if $read == 0;
    my $now = $clock ? $clock->() : 0;
    my $waiting = pack('l', 0);
    my $left = ioctl($in, FIONREAD, $waiting) ? unpack('l', $waiting) : 0;
    if ($read + $left > $largest) {
        $largest = $read + $left;
        open(my $note, '>', "$backlog_file.new") or die "fiforecorder.pl: $backlog_file: $!\n";
        print $note "$largest $size\n";
        close($note);
        rename("$backlog_file.new", $backlog_file);
    }
    my $done = 0;
    while ($done < $read) {
        my $wrote = syswrite($out, $block, $read - $done, $done);
        die "fiforecorder.pl: writing $recording: $!\n" unless defined $wrote;
        $done += $wrote;
    }
    if ($times) {
        my $line = "$now $written $read\n";
        syswrite($times, $line) == length($line) or die "fiforecorder.pl: writing $times_file: $!\n";
    }
    $written += $read;
}

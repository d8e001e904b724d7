<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Orv</source>
        <translation>Über Orv</translation>
    </message>
    <message>
        <source>Welcome to</source>
        <translation>Willkommen bei</translation>
    </message>
    <message>
        <source>Secure Messaging and File Transfer</source>
        <translation>Sichere Nachrichten und Dateiübertragung</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Mehr erfahren</translation>
    </message>
</context>
<context>
    <name>AddContactDialog</name>
    <message>
        <source>Add Contact</source>
        <translation>Kontakt hinzufügen</translation>
    </message>
    <message>
        <source>Would you like to add the following contact?</source>
        <translation>Möchten Sie den folgenden Kontakt hinzufügen?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>AttachItemContact</name>
    <message>
        <source>Contact Name</source>
        <translation>Kontaktname</translation>
    </message>
    <message>
        <source>Contact Address</source>
        <translation>Kontaktadresse</translation>
    </message>
</context>
<context>
    <name>AttachItemFile</name>
    <message>
        <source>FileName</source>
        <translation>Dateiname</translation>
    </message>
</context>
<context>
    <name>ComposeMessage</name>
    <message>
        <source>Compose Message</source>
        <translation>Nachricht verfassen</translation>
    </message>
    <message>
        <source>Attach File</source>
        <translation>Datei anhängen</translation>
    </message>
    <message>
        <source>Enter message to send</source>
        <translation>Nachricht eingeben</translation>
    </message>
    <message>
        <source>Insert Emoticon</source>
        <translation>Emoticon einfügen</translation>
    </message>
    <message>
        <source>Select the contact to send the message to on the left side</source>
        <translation>Wählen Sie links den Kontakt, an den die Nachricht gehen soll</translation>
    </message>
    <message>
        <source>Send Message</source>
        <translation>Nachricht senden</translation>
    </message>
</context>
<context>
    <name>ContactDetailsDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Orv Address</source>
        <translation>Orv-Adresse</translation>
    </message>
    <message>
        <source>Encryption Key Fingerprint</source>
        <translation>Fingerabdruck des Schlüssels</translation>
    </message>
    <message>
        <source>The communication is secured with end-to-end encryption.
The identity of the communication partner can be validated by matching the key fingerprint.</source>
        <translation>Die Kommunikation ist Ende-zu-Ende-verschlüsselt.
Die Identität Ihres Gegenübers lässt sich durch Vergleich des Schlüssel-Fingerabdrucks prüfen.</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Nachrichten löschen</translation>
    </message>
    <message>
        <source>Delete Contact</source>
        <translation>Kontakt löschen</translation>
    </message>
    <message>
        <source>Contact Details:</source>
        <translation>Kontaktdetails:</translation>
    </message>
</context>
<context>
    <name>ContactRequestDialog</name>
    <message>
        <source>Contact Request</source>
        <translation>Kontaktanfrage</translation>
    </message>
    <message>
        <source>Following person would like to add you as contact.</source>
        <translation>Folgende Person möchte Sie als Kontakt hinzufügen.</translation>
    </message>
    <message>
        <source>Contact Name</source>
        <translation>Kontaktname</translation>
    </message>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>Would you like to accept the request?</source>
        <translation>Möchten Sie die Anfrage annehmen?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>DeviceJoinRequestDialog</name>
    <message>
        <source>Request to add a device</source>
        <translation>Anfrage, ein Gerät hinzuzufügen</translation>
    </message>
    <message>
        <source>Request to connect the device &lt;b&gt;&apos;$DEVICE_NAME$&apos;&lt;/b&gt; to your account?&lt;br/&gt;
&lt;br/&gt;
&lt;i&gt;Only approve if you initiated the request!&lt;/i&gt;</source>
        <translation>Das Gerät &lt;b&gt;&apos;$DEVICE_NAME$&apos;&lt;/b&gt; mit Ihrem Konto verbinden?&lt;br/&gt;
&lt;br/&gt;
&lt;i&gt;Stimmen Sie nur zu, wenn Sie die Anfrage selbst gestellt haben!&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>Zustimmen</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Ablehnen</translation>
    </message>
</context>
<context>
    <name>DialogPage</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>DialogWindow</name>
    <message>
        <source>The file %1 could not be read as a picture.</source>
        <translation>Die Datei %1 konnte nicht als Bild gelesen werden.</translation>
    </message>
</context>
<context>
    <name>EmoticonChooserDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>GroupCreateDialog</name>
    <message>
        <source>Create Group</source>
        <translation>Gruppe erstellen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Group Name</source>
        <translation>Gruppenname</translation>
    </message>
    <message>
        <source>Please enter a name</source>
        <translation>Bitte geben Sie einen Namen ein</translation>
    </message>
    <message>
        <source>Please select the group type</source>
        <translation>Bitte wählen Sie die Art der Gruppe</translation>
    </message>
    <message>
        <source>Open Group</source>
        <translation>Offene Gruppe</translation>
    </message>
    <message>
        <source>Self organizing group every member can invite new members. No members can be removed.</source>
        <translation>Selbstorganisierte Gruppe: Jedes Mitglied kann neue Mitglieder einladen. Mitglieder können nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Administrated Group</source>
        <translation>Verwaltete Gruppe</translation>
    </message>
    <message>
        <source>Only you can invite members to the group and you are allowed to force members off the group.</source>
        <translation>Nur Sie können Mitglieder einladen, und Sie dürfen Mitglieder aus der Gruppe entfernen.</translation>
    </message>
</context>
<context>
    <name>GroupDetailsDialog</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Nachrichten löschen</translation>
    </message>
    <message>
        <source>Leave Group</source>
        <translation>Gruppe verlassen</translation>
    </message>
    <message>
        <source>Select contacts to be added to the group</source>
        <translation>Wählen Sie die Kontakte, die der Gruppe hinzugefügt werden sollen</translation>
    </message>
    <message>
        <source>Deselect the members to be removed from the group</source>
        <translation>Heben Sie die Auswahl der Mitglieder auf, die die Gruppe verlassen sollen</translation>
    </message>
    <message>
        <source>Group Members</source>
        <translation>Gruppenmitglieder</translation>
    </message>
    <message>
        <source>Add from Contacts</source>
        <translation>Aus Kontakten hinzufügen</translation>
    </message>
    <message>
        <source>Invite by Email</source>
        <translation>Per E-Mail einladen</translation>
    </message>
    <message>
        <source>Manage Members</source>
        <translation>Mitglieder verwalten</translation>
    </message>
    <message>
        <source>Create a Group</source>
        <translation>Gruppe erstellen</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>You are allowed to modify the group and invite new members</source>
        <translation>Sie dürfen die Gruppe ändern und neue Mitglieder einladen</translation>
    </message>
    <message>
        <source>You are the group administrator</source>
        <translation>Sie verwalten diese Gruppe</translation>
    </message>
    <message>
        <source>This group is administrated by $ADMIN</source>
        <translation>Diese Gruppe wird von $ADMIN verwaltet</translation>
    </message>
    <message>
        <source>invited to join</source>
        <translation>zum Beitritt eingeladen</translation>
    </message>
    <message>
        <source>Please enter a group name with at least 3 characters</source>
        <translation>Bitte geben Sie einen Gruppennamen mit mindestens 3 Zeichen ein</translation>
    </message>
    <message>
        <source>Please select which type of group to create</source>
        <translation>Bitte wählen Sie, welche Art von Gruppe erstellt werden soll</translation>
    </message>
    <message>
        <source>The group could not be changed.</source>
        <translation>Die Gruppe konnte nicht geändert werden.</translation>
    </message>
    <message>
        <source>Select Group Image</source>
        <translation>Gruppenbild auswählen</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Bilddateien (*.png *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>InviteContactDialog</name>
    <message>
        <source>Add and Invite Contacts</source>
        <translation>Kontakte hinzufügen und einladen</translation>
    </message>
    <message>
        <source>Add Contact by Orv Address</source>
        <translation>Kontakt über Orv-Adresse hinzufügen</translation>
    </message>
    <message>
        <source>Please enter the Orv address of the contact you would like to add</source>
        <translation>Bitte geben Sie die Orv-Adresse des Kontakts ein, den Sie hinzufügen möchten</translation>
    </message>
    <message>
        <source>Send Contact Request</source>
        <translation>Kontaktanfrage senden</translation>
    </message>
    <message>
        <source>Or Invite Contacts by</source>
        <translation>Oder Kontakte einladen per</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Twitter</source>
        <translation>Twitter</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>Hi,

$USER_NAME uses &apos;Orv&apos;, the secure messaging and file transfer app.

Download the free app and get in contact:

https://www.orv.example/add/$ORV_URI$

Contact me through my secure Orv address
$ORV$
</source>
        <translation>Hallo,

$USER_NAME nutzt &apos;Orv&apos;, die App für sichere Nachrichten und Dateiübertragung.

Lade dir die kostenlose App herunter und nimm Kontakt auf:

https://www.orv.example/add/$ORV_URI$

Du erreichst mich über meine sichere Orv-Adresse
$ORV$
</translation>
    </message>
    <message>
        <source>Join $USER_NAME on Orv Messenger</source>
        <translation>Triff $USER_NAME im Orv Messenger</translation>
    </message>
    <message>
        <source>Hi, I&apos;m using Orv secure messenger and file transfer. Get the free app and join me:
</source>
        <translation>Hallo, ich nutze Orv für sichere Nachrichten und Dateiübertragung. Hol dir die kostenlose App und komm dazu:
</translation>
    </message>
</context>
<context>
    <name>ItemContact</name>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
    <message>
        <source>Contact Request</source>
        <translation>Kontaktanfrage</translation>
    </message>
    <message>
        <source>Pending Confirmation</source>
        <translation>Bestätigung ausstehend</translation>
    </message>
</context>
<context>
    <name>ItemDevice</name>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
</context>
<context>
    <name>ItemGroup</name>
    <message>
        <source>Group Name</source>
        <translation>Gruppenname</translation>
    </message>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
    <message>
        <source>Invited to join</source>
        <translation>Zum Beitritt eingeladen</translation>
    </message>
</context>
<context>
    <name>JoinGroupDialog</name>
    <message>
        <source>Join Group Request</source>
        <translation>Einladung in eine Gruppe</translation>
    </message>
    <message>
        <source>You were invited by &lt;i&gt;$ANCHOR_NAME$&lt;/i&gt; to the group &lt;b&gt;&apos;$GROUP_NAME$&apos;&lt;/b&gt;.&lt;br/&gt;
&lt;br/&gt;
Would you like to join the group?</source>
        <translation>&lt;i&gt;$ANCHOR_NAME$&lt;/i&gt; hat Sie in die Gruppe &lt;b&gt;&apos;$GROUP_NAME$&apos;&lt;/b&gt; eingeladen.&lt;br/&gt;
&lt;br/&gt;
Möchten Sie der Gruppe beitreten?</translation>
    </message>
    <message>
        <source>Join Group</source>
        <translation>Gruppe beitreten</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Ablehnen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source> - Online</source>
        <translation> - Online</translation>
    </message>
    <message>
        <source> - Offline</source>
        <translation> - Offline</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Waiting for Confirmation...</source>
        <translation>Warte auf Bestätigung …</translation>
    </message>
    <message>
        <source>My Profile ...</source>
        <translation>Mein Profil …</translation>
    </message>
    <message>
        <source>Options ...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Check for Update ...</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>About Orv ...</source>
        <translation>Über Orv …</translation>
    </message>
    <message>
        <source>Orv is up to date</source>
        <translation>Orv ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>You are running the latest version of Orv Secure Messenger.</source>
        <translation>Sie verwenden die neueste Version von Orv Secure Messenger.</translation>
    </message>
    <message>
        <source>There is currently no update available.</source>
        <translation>Derzeit ist kein Update verfügbar.</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>Mehr erfahren</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The link holds an Orv address that is too long; it was not opened.</source>
        <translation>Der Link enthält eine zu lange Orv-Adresse; er wurde nicht geöffnet.</translation>
    </message>
    <message>
        <source>The link holds a malformed Orv address; it was not opened.</source>
        <translation>Der Link enthält eine fehlerhafte Orv-Adresse; er wurde nicht geöffnet.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Do you really want to delete all messages with &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;The messages will only be deleted on this device.</source>
        <translation>Möchten Sie wirklich alle Nachrichten mit &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; löschen?&lt;br/&gt;&lt;br/&gt;Die Nachrichten werden nur auf diesem Gerät gelöscht.</translation>
    </message>
    <message>
        <source>Delete All Messages</source>
        <translation>Alle Nachrichten löschen</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Nachrichten löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete all messages in the group &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;The messages will not be deleted for other members or on other devices.</source>
        <translation>Möchten Sie wirklich alle Nachrichten in der Gruppe &lt;b&gt;$GROUP_NAME$&lt;/b&gt; löschen?&lt;br/&gt;&lt;br/&gt;Für andere Mitglieder und auf anderen Geräten bleiben die Nachrichten erhalten.</translation>
    </message>
    <message>
        <source>Invitation to &apos;$GROUP_NAME$&apos; on Orv Secure Messenger</source>
        <translation>Einladung in &apos;$GROUP_NAME$&apos; im Orv Secure Messenger</translation>
    </message>
    <message>
        <source>Hi,

please join our group &apos;$GROUP_NAME$&apos; on Orv Secure Messenger.

Let&apos;s communicate and share files efficiently with the Orv secure messenger. All communication is kept private and secured by end-to-end encryption.

To join the group get the free Orv app for iPhone, Android, Windows or Mac:

</source>
        <translation>Hallo,

komm in unsere Gruppe &apos;$GROUP_NAME$&apos; im Orv Secure Messenger.

Lass uns mit dem sicheren Orv Messenger einfach kommunizieren und Dateien teilen. Alle Nachrichten bleiben privat und sind Ende-zu-Ende-verschlüsselt.

Um der Gruppe beizutreten, hol dir die kostenlose Orv-App für iPhone, Android, Windows oder Mac:

</translation>
    </message>
    <message>
        <source>
By the way, my secure Orv address is:

$ORV$
</source>
        <translation>
Übrigens, meine sichere Orv-Adresse lautet:

$ORV$
</translation>
    </message>
    <message>
        <source>Invalid Invitation</source>
        <translation>Ungültige Einladung</translation>
    </message>
    <message>
        <source>The invitation to the group was issued by yourself, sorry, can not redeem this invitation.</source>
        <translation>Diese Einladung in die Gruppe stammt von Ihnen selbst und kann leider nicht eingelöst werden.</translation>
    </message>
    <message>
        <source>Sorry, could not resolve invitation, anchor is not a member of the group anymore or the invitation has expired.</source>
        <translation>Die Einladung konnte leider nicht aufgelöst werden: Der Einladende ist kein Mitglied der Gruppe mehr oder die Einladung ist abgelaufen.</translation>
    </message>
    <message>
        <source>would like to add you as contact</source>
        <translation>möchte Sie als Kontakt hinzufügen</translation>
    </message>
    <message>
        <source>invited you to join the group &apos;$GROUP_NAME$&apos;</source>
        <translation>hat Sie in die Gruppe &apos;$GROUP_NAME$&apos; eingeladen</translation>
    </message>
    <message>
        <source>Invalid Link</source>
        <translation>Ungültiger Link</translation>
    </message>
    <message>
        <source>The message is too long to be sent: it has %1 bytes, and at most %2 bytes can be sent.

Nothing was sent; please shorten the text.</source>
        <translation>Die Nachricht ist zu lang: Sie hat %1 Bytes, gesendet werden können höchstens %2 Bytes.

Es wurde nichts gesendet; bitte kürzen Sie den Text.</translation>
    </message>
    <message>
        <source>Send Message</source>
        <translation>Nachricht senden</translation>
    </message>
    <message>
        <source>the text</source>
        <translation>der Text</translation>
    </message>
    <message>
        <source>Could not send:

%1</source>
        <translation>Senden nicht möglich:

%1</translation>
    </message>
    <message>
        <source>Send To &amp;Contact</source>
        <translation>An &amp;Kontakt senden</translation>
    </message>
    <message>
        <source>Send To &amp;Group</source>
        <translation>An &amp;Gruppe senden</translation>
    </message>
    <message>
        <source>Send To &amp;Device</source>
        <translation>An &amp;Gerät senden</translation>
    </message>
    <message>
        <source>Do you really want to delete&lt;br/&gt;the contact &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?</source>
        <translation>Möchten Sie den Kontakt&lt;br/&gt;&lt;b&gt;$CONTACT_NAME$&lt;/b&gt; wirklich löschen?</translation>
    </message>
    <message>
        <source>Delete Contact</source>
        <translation>Kontakt löschen</translation>
    </message>
    <message>
        <source>Do you really want to leave&lt;br/&gt;the group &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?</source>
        <translation>Möchten Sie die Gruppe&lt;br/&gt;&lt;b&gt;$GROUP_NAME$&lt;/b&gt; wirklich verlassen?</translation>
    </message>
    <message>
        <source>Leave Group</source>
        <translation>Gruppe verlassen</translation>
    </message>
    <message>
        <source>Do you really want to detach &lt;br/&gt;the device &lt;b&gt;$DEVICE_NAME$&lt;/b&gt; ?</source>
        <translation>Möchten Sie das Gerät &lt;br/&gt;&lt;b&gt;$DEVICE_NAME$&lt;/b&gt; wirklich trennen?</translation>
    </message>
    <message>
        <source>Detach Device</source>
        <translation>Gerät trennen</translation>
    </message>
    <message>
        <source>Update Check Failed</source>
        <translation>Suche nach Updates fehlgeschlagen</translation>
    </message>
    <message>
        <source>Orv could not check for an update.</source>
        <translation>Orv konnte nicht nach einem Update suchen.</translation>
    </message>
    <message>
        <source>These files cannot be read any more and were not sent:

%1</source>
        <translation>Diese Dateien können nicht mehr gelesen werden und wurden nicht gesendet:

%1</translation>
    </message>
    <message>
        <source> - Disk full: messages cannot be stored until space is freed</source>
        <translation> - Datenträger voll: Nachrichten können erst gespeichert werden, wenn Platz frei ist</translation>
    </message>
</context>
<context>
    <name>MyProfileDialog</name>
    <message>
        <source>Orv Address</source>
        <translation>Orv-Adresse</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Send profile changes to all my contacts</source>
        <translation>Profiländerungen an alle meine Kontakte senden</translation>
    </message>
    <message>
        <source>My Profile</source>
        <translation>Mein Profil</translation>
    </message>
    <message>
        <source>Select Profile Photo</source>
        <translation>Profilfoto auswählen</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Bilddateien (*.png *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>OrvApp</name>
    <message>
        <source>Could not add &lt;b&gt;%1&lt;/b&gt; as contact, invalid Orv address.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; konnte nicht als Kontakt hinzugefügt werden: ungültige Orv-Adresse.</translation>
    </message>
    <message>
        <source>Please enter a valid Orv address to proceed.</source>
        <translation>Bitte geben Sie eine gültige Orv-Adresse ein, um fortzufahren.</translation>
    </message>
    <message>
        <source>Sorry, you can not add yourself as contact.</source>
        <translation>Sie können sich leider nicht selbst als Kontakt hinzufügen.</translation>
    </message>
    <message>
        <source>Add Contact Failed</source>
        <translation>Kontakt konnte nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Orv - Local Network File Transfer</source>
        <translation>Orv – Dateiübertragung im lokalen Netzwerk</translation>
    </message>
    <message>
        <source>Orv features transferring files between clients located in the same network directly within the network.&lt;br/&gt;&lt;br/&gt;This is much faster especially when transferring large files.&lt;br/&gt;&lt;br/&gt;To enable this your Windows Firewall has to be enabled for Orv.&lt;br/&gt;&lt;br/&gt;Do you want to allow this?</source>
        <translation>Orv kann Dateien zwischen Geräten im selben Netzwerk direkt innerhalb des Netzwerks übertragen.&lt;br/&gt;&lt;br/&gt;Das ist deutlich schneller, besonders bei großen Dateien.&lt;br/&gt;&lt;br/&gt;Dazu muss Ihre Windows-Firewall für Orv freigegeben werden.&lt;br/&gt;&lt;br/&gt;Möchten Sie das erlauben?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Orv could not open its database:
%1

Check that the folder can be written and that no other program holds the file, then start Orv again.</source>
        <translation>Orv konnte seine Datenbank nicht öffnen:
%1

Prüfen Sie, ob der Ordner beschreibbar ist und kein anderes Programm die Datei belegt, und starten Sie Orv dann erneut.</translation>
    </message>
    <message>
        <source>Could not add the contact, the Orv address is too long.</source>
        <translation>Der Kontakt konnte nicht hinzugefügt werden: Die Orv-Adresse ist zu lang.</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Datei öffnen</translation>
    </message>
    <message>
        <source>No program could open the file &quot;%1&quot;.</source>
        <translation>Kein Programm konnte die Datei „%1“ öffnen.</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Orv could not open its database:
%1

The file is damaged. Orv leaves it as it is: put back a copy from a backup, or move it elsewhere to start with a new database, then start Orv again.</source>
        <translation>Orv konnte seine Datenbank nicht öffnen:
%1

Die Datei ist beschädigt. Orv lässt sie unverändert: Spielen Sie eine Sicherungskopie zurück oder verschieben Sie die Datei, um mit einer neuen Datenbank zu beginnen, und starten Sie Orv dann erneut.</translation>
    </message>
    <message>
        <source>Another Orv program is using the data folder:
%1

Only one program at a time can use it. Quit the other one, then start Orv again.</source>
        <translation>Ein anderes Orv-Programm verwendet den Datenordner:
%1

Nur ein Programm kann ihn zur selben Zeit verwenden. Beenden Sie das andere und starten Sie Orv dann erneut.</translation>
    </message>
</context>
<context>
    <name>OrvAppWindows</name>
    <message>
        <source>The folder &quot;%1&quot; could not be opened.</source>
        <translation>Der Ordner „%1“ konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is not there any more.</source>
        <translation>Die Datei „%1“ ist nicht mehr vorhanden.</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
</context>
<context>
    <name>PageMain</name>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Übertragungen</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>&lt;b&gt;Add Contacts&lt;/b&gt;&lt;br/&gt;Add contacts by entering their Orv address or invite via Email and the like.</source>
        <translation>&lt;b&gt;Kontakte hinzufügen&lt;/b&gt;&lt;br/&gt;Fügen Sie Kontakte über ihre Orv-Adresse hinzu oder laden Sie sie per E-Mail und auf anderen Wegen ein.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Communicate in Groups&lt;/b&gt;&lt;br/&gt;Set up a group easily, invite by email and start right away with secure messaging and file transfer.</source>
        <translation>&lt;b&gt;In Gruppen kommunizieren&lt;/b&gt;&lt;br/&gt;Richten Sie ganz einfach eine Gruppe ein, laden Sie per E-Mail ein und legen Sie sofort mit sicheren Nachrichten und Dateiübertragungen los.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Stay in Sync across Devices&lt;/b&gt;&lt;br/&gt;Transfer messages, images, links and files easily and secure across your smartphone, tablet and PC.</source>
        <translation>&lt;b&gt;Auf allen Geräten synchron&lt;/b&gt;&lt;br/&gt;Übertragen Sie Nachrichten, Bilder, Links und Dateien einfach und sicher zwischen Smartphone, Tablet und PC.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Open Missing File</source>
        <translation>Fehlende Datei öffnen</translation>
    </message>
    <message>
        <source>File is missing.

Should it be redownloaded from another peer?</source>
        <translation>Die Datei fehlt.

Soll sie erneut von einem anderen Gerät heruntergeladen werden?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
</context>
<context>
    <name>PageWelcome</name>
    <message>
        <source>Welcome to</source>
        <translation>Willkommen bei</translation>
    </message>
    <message>
        <source>Secure Messaging and File Transfer</source>
        <translation>Sichere Nachrichten und Dateiübertragung</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>You have been invited to the group $GROUP_NAME.</source>
        <translation>Sie wurden in die Gruppe $GROUP_NAME eingeladen.</translation>
    </message>
    <message>
        <source>Please enter a username&lt;br/&gt; to join the group</source>
        <translation>Bitte geben Sie einen Benutzernamen ein,&lt;br/&gt; um der Gruppe beizutreten</translation>
    </message>
    <message>
        <source>You have been invited by $ORV.</source>
        <translation>Sie wurden von $ORV eingeladen.</translation>
    </message>
    <message>
        <source>To make contact please enter&lt;br/&gt; a username</source>
        <translation>Um Kontakt aufzunehmen, geben Sie bitte&lt;br/&gt; einen Benutzernamen ein</translation>
    </message>
    <message>
        <source>Please enter a name with at least 3 characters</source>
        <translation>Bitte geben Sie einen Namen mit mindestens 3 Zeichen ein</translation>
    </message>
    <message>
        <source>Please enter a shorter name</source>
        <translation>Bitte geben Sie einen kürzeren Namen ein</translation>
    </message>
    <message>
        <source>Invalid Orv address</source>
        <translation>Ungültige Orv-Adresse</translation>
    </message>
    <message>
        <source>This device could not be added to the Orv address. Please try again.</source>
        <translation>Dieses Gerät konnte der Orv-Adresse nicht hinzugefügt werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Adding Device Failed</source>
        <translation>Gerät konnte nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>The registration could not be completed. Please try again.</source>
        <translation>Die Registrierung konnte nicht abgeschlossen werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Registration Failed</source>
        <translation>Registrierung fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>PartialWelcome</name>
    <message>
        <source>New User</source>
        <translation>Neuer Benutzer</translation>
    </message>
    <message>
        <source>Here you create your Orv address if you are new to Orv.</source>
        <translation>Hier erstellen Sie Ihre Orv-Adresse, wenn Sie neu bei Orv sind.</translation>
    </message>
    <message>
        <source>I have a Orv address</source>
        <translation>Orv-Adresse vorhanden</translation>
    </message>
    <message>
        <source>Add a new device to your existing Orv address.</source>
        <translation>Fügen Sie Ihrer bestehenden Orv-Adresse ein neues Gerät hinzu.</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeAddDevice</name>
    <message>
        <source>Add device to Orv address</source>
        <translation>Gerät zur Orv-Adresse hinzufügen</translation>
    </message>
    <message>
        <source>Please enter your Orv address</source>
        <translation>Bitte geben Sie Ihre Orv-Adresse ein</translation>
    </message>
    <message>
        <source>You can look up your Orv address on your other devices in the Orv app under ‚My Profile‘.</source>
        <translation>Ihre Orv-Adresse finden Sie auf Ihren anderen Geräten in der Orv-App unter ‚Mein Profil‘.</translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation>Gerät hinzufügen</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeAddingDevice</name>
    <message>
        <source>Adding Device to &apos;$ORV$&apos;</source>
        <translation>Gerät wird zu &apos;$ORV$&apos; hinzugefügt</translation>
    </message>
    <message>
        <source>You are currently sending a request to add this device to your Orv address.</source>
        <translation>Sie senden gerade eine Anfrage, dieses Gerät Ihrer Orv-Adresse hinzuzufügen.</translation>
    </message>
    <message>
        <source>Please confirm the request on one of your Orv devices to complete the setup.</source>
        <translation>Bitte bestätigen Sie die Anfrage auf einem Ihrer Orv-Geräte, um die Einrichtung abzuschließen.</translation>
    </message>
    <message>
        <source>Waiting for Confirmation...</source>
        <translation>Warte auf Bestätigung …</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeContinue</name>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeRegister</name>
    <message>
        <source>You have been invited by &apos;orv*1235&apos;.</source>
        <translation>Sie wurden von &apos;orv*1235&apos; eingeladen.</translation>
    </message>
    <message>
        <source>Please enter a username</source>
        <translation>Bitte geben Sie einen Benutzernamen ein</translation>
    </message>
    <message>
        <source>The entered name will be used to generate your Orv address.

The Orv address is your public identifier for making contact.</source>
        <translation>Aus dem eingegebenen Namen wird Ihre Orv-Adresse erzeugt.

Die Orv-Adresse ist Ihre öffentliche Kennung, über die andere Kontakt mit Ihnen aufnehmen.</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Orv Preferences</source>
        <translation>Orv-Einstellungen</translation>
    </message>
    <message>
        <source>General Settings</source>
        <translation>Allgemeine Einstellungen</translation>
    </message>
    <message>
        <source>Start Orv on user login</source>
        <translation>Orv bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Minimize to tray when clicking close button</source>
        <translation>Beim Schließen in den Infobereich minimieren</translation>
    </message>
    <message>
        <source>Show system notifications for new messages and events</source>
        <translation>Systembenachrichtigungen für neue Nachrichten und Ereignisse anzeigen</translation>
    </message>
    <message>
        <source>Send message with</source>
        <translation>Nachricht senden mit</translation>
    </message>
    <message>
        <source>Ctrl + Enter</source>
        <translation>Strg + Eingabe</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Eingabe</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Privatsphäre</translation>
    </message>
    <message>
        <source>Automatically accept contact requests</source>
        <translation>Kontaktanfragen automatisch annehmen</translation>
    </message>
    <message>
        <source>Automatically accept group invitations</source>
        <translation>Gruppeneinladungen automatisch annehmen</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Internet Proxy Settings</source>
        <translation>Proxy-Einstellungen für das Internet</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Testen</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>Dateiübertragung</translation>
    </message>
    <message>
        <source>Enable Local Network File Transfer</source>
        <translation>Dateiübertragung im lokalen Netzwerk aktivieren</translation>
    </message>
    <message>
        <source>Download Limit</source>
        <translation>Download-Grenze</translation>
    </message>
    <message>
        <source>Automatically download files received from contacts and in groups up to given size.</source>
        <translation>Von Kontakten und in Gruppen empfangene Dateien bis zur angegebenen Größe automatisch herunterladen.</translation>
    </message>
    <message>
        <source>Don&apos;t Download</source>
        <translation>Nicht herunterladen</translation>
    </message>
    <message>
        <source>1 MB</source>
        <translation>1 MB</translation>
    </message>
    <message>
        <source>5 MB</source>
        <translation>5 MB</translation>
    </message>
    <message>
        <source>10 MB</source>
        <translation>10 MB</translation>
    </message>
    <message>
        <source>50 MB</source>
        <translation>50 MB</translation>
    </message>
    <message>
        <source>100 MB</source>
        <translation>100 MB</translation>
    </message>
    <message>
        <source>500 MB</source>
        <translation>500 MB</translation>
    </message>
    <message>
        <source>1 GB</source>
        <translation>1 GB</translation>
    </message>
    <message>
        <source>2 GB</source>
        <translation>2 GB</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Unbegrenzt</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>The system did not name its proxies in time.</source>
        <translation>Das System hat seine Proxys nicht rechtzeitig genannt.</translation>
    </message>
    <message>
        <source>Proxy Configuration</source>
        <translation>Proxy-Konfiguration</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RegisterSuccessDialog</name>
    <message>
        <source>Orv Setup Successful</source>
        <translation>Orv erfolgreich eingerichtet</translation>
    </message>
    <message>
        <source>Setup Successful!</source>
        <translation>Einrichtung erfolgreich!</translation>
    </message>
    <message>
        <source>Your Orv address:</source>
        <translation>Ihre Orv-Adresse:</translation>
    </message>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>For further reference, your Orv address will also be shown in the window title.</source>
        <translation>Ihre Orv-Adresse wird zum späteren Nachschlagen auch im Fenstertitel angezeigt.</translation>
    </message>
    <message>
        <source>Start using Orv!</source>
        <translation>Orv jetzt verwenden!</translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>Contacts</source>
        <translation>Kontakte</translation>
    </message>
    <message>
        <source>Add Contact</source>
        <translation>Kontakt hinzufügen</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message>
        <source>Create Group</source>
        <translation>Gruppe erstellen</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>&amp;Resend Invitation</source>
        <translation>Einladung erneut &amp;senden</translation>
    </message>
    <message>
        <source>&amp;Delete Invitation</source>
        <translation>Einladung &amp;löschen</translation>
    </message>
    <message>
        <source>&amp;Show Contact</source>
        <translation>Kontakt &amp;anzeigen</translation>
    </message>
    <message>
        <source>&amp;Forward Contact</source>
        <translation>Kontakt &amp;weiterleiten</translation>
    </message>
    <message>
        <source>&amp;Delete Contact</source>
        <translation>Kontakt &amp;löschen</translation>
    </message>
    <message>
        <source>&amp;Detach Device</source>
        <translation>Gerät &amp;trennen</translation>
    </message>
    <message>
        <source>&amp;Show Group</source>
        <translation>Gruppe &amp;anzeigen</translation>
    </message>
    <message>
        <source>&amp;Leave Group</source>
        <translation>Gruppe &amp;verlassen</translation>
    </message>
</context>
<context>
    <name>StreamItemContactForward</name>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>Add
Contact</source>
        <translation>Kontakt
hinzufügen</translation>
    </message>
    <message>
        <source>Message Text</source>
        <translation>Nachrichtentext</translation>
    </message>
</context>
<context>
    <name>StreamItemFile</name>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Message Text</source>
        <translation>Nachrichtentext</translation>
    </message>
</context>
<context>
    <name>StreamItemImage</name>
    <message>
        <source>Message Text</source>
        <translation>Nachrichtentext</translation>
    </message>
</context>
<context>
    <name>StreamItemInfo</name>
    <message>
        <source>Received Contact</source>
        <translation>Empfangener Kontakt</translation>
    </message>
</context>
<context>
    <name>StreamItemMessage</name>
    <message>
        <source>Message Text</source>
        <translation>Nachrichtentext</translation>
    </message>
</context>
<context>
    <name>StreamViewFrame</name>
    <message>
        <source>Contact data received</source>
        <translation>Kontaktdaten empfangen</translation>
    </message>
    <message>
        <source>Contact data sent</source>
        <translation>Kontaktdaten gesendet</translation>
    </message>
    <message>
        <source>Synchronize Contact</source>
        <translation>Kontakt synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize Profile</source>
        <translation>Profil synchronisieren</translation>
    </message>
    <message>
        <source>Synchronize Group</source>
        <translation>Gruppe synchronisieren</translation>
    </message>
    <message>
        <source>Update Group Description</source>
        <translation>Gruppenbeschreibung aktualisieren</translation>
    </message>
</context>
<context>
    <name>StreamViewItem</name>
    <message>
        <source>&lt;unknown&gt;</source>
        <translation>&lt;unbekannt&gt;</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Weiterleiten</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
</context>
<context>
    <name>StreamViewItemContactForward</name>
    <message>
        <source>Contact
Added</source>
        <translation>Kontakt
hinzugefügt</translation>
    </message>
</context>
<context>
    <name>StreamViewItemFile</name>
    <message>
        <source>File not available</source>
        <translation>Datei nicht verfügbar</translation>
    </message>
    <message>
        <source>Start &amp;Download</source>
        <translation>&amp;Download starten</translation>
    </message>
    <message>
        <source>&amp;Pause Download</source>
        <translation>Download &amp;pausieren</translation>
    </message>
    <message>
        <source>&amp;Open File</source>
        <translation>Datei ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Show File in Explorer</source>
        <translation>Datei im &amp;Explorer anzeigen</translation>
    </message>
</context>
<context>
    <name>StreamViewItemImage</name>
    <message>
        <source>&amp;Open Image</source>
        <translation>Bild ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Show Image in Explorer</source>
        <translation>Bild im &amp;Explorer anzeigen</translation>
    </message>
</context>
<context>
    <name>StreamViewItemSeparator</name>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
</context>
<context>
    <name>TakeScreenshotDialog</name>
    <message>
        <source>Orv - Screenshot</source>
        <translation>Orv – Bildschirmfoto</translation>
    </message>
    <message>
        <source>Take
Screenshot</source>
        <translation>Bildschirmfoto
aufnehmen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>The update&apos;s address is not an HTTPS address of a file.</source>
        <translation>Die Adresse des Updates ist keine HTTPS-Adresse einer Datei.</translation>
    </message>
    <message>
        <source>This copy of Orv was not installed with the Orv installer and cannot update itself. Get the new version from %1</source>
        <translation>Diese Orv-Installation stammt nicht vom Orv-Installationsprogramm und kann sich nicht selbst aktualisieren. Die neue Version erhalten Sie unter %1</translation>
    </message>
    <message>
        <source>The update could not be saved: no private temporary folder.</source>
        <translation>Das Update konnte nicht gespeichert werden: kein privater temporärer Ordner.</translation>
    </message>
    <message>
        <source>The update could not be saved: %1</source>
        <translation>Das Update konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP-Status %1</translation>
    </message>
    <message>
        <source>The update could not be downloaded: %1</source>
        <translation>Das Update konnte nicht heruntergeladen werden: %1</translation>
    </message>
    <message>
        <source>The update could not be saved.</source>
        <translation>Das Update konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The update has no signature.</source>
        <translation>Das Update hat keine Signatur.</translation>
    </message>
    <message>
        <source>The downloaded file was deleted.</source>
        <translation>Die heruntergeladene Datei wurde gelöscht.</translation>
    </message>
    <message>
        <source>The installer could not be started.</source>
        <translation>Das Installationsprogramm konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>This build has no key to check updates with.</source>
        <translation>Diese Version hat keinen Schlüssel zum Prüfen von Updates.</translation>
    </message>
    <message>
        <source>The update&apos;s signature is broken.</source>
        <translation>Die Signatur des Updates ist beschädigt.</translation>
    </message>
    <message>
        <source>The update could not be read.</source>
        <translation>Das Update konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The update&apos;s signature does not verify with Orv&apos;s key.</source>
        <translation>Die Signatur des Updates passt nicht zum Schlüssel von Orv.</translation>
    </message>
    <message>
        <source>This system offers no TLS for HTTPS connections.</source>
        <translation>Dieses System bietet kein TLS für HTTPS-Verbindungen.</translation>
    </message>
    <message>
        <source>The web host answered with HTTP status %1.</source>
        <translation>Der Webserver antwortete mit dem HTTP-Status %1.</translation>
    </message>
    <message>
        <source>The web host&apos;s answer is not an update description.</source>
        <translation>Die Antwort des Webservers ist keine Update-Beschreibung.</translation>
    </message>
    <message>
        <source>The update description names no HTTPS package.</source>
        <translation>Die Update-Beschreibung nennt kein HTTPS-Paket.</translation>
    </message>
</context>
<context>
    <name>UpdaterDialog</name>
    <message>
        <source>Update Orv</source>
        <translation>Orv aktualisieren</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Wird heruntergeladen …</translation>
    </message>
    <message>
        <source>Update Orv Now</source>
        <translation>Orv jetzt aktualisieren</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Update abbrechen</translation>
    </message>
    <message>
        <source>Downloading Update...</source>
        <translation>Update wird heruntergeladen …</translation>
    </message>
    <message>
        <source>Verifing Update ...</source>
        <translation>Update wird geprüft …</translation>
    </message>
    <message>
        <source>Installing Update...</source>
        <translation>Update wird installiert …</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Fertig.</translation>
    </message>
</context>
</TS>
